#pragma once
// Writes of a thread that are no part of the ratchet store's open
// transaction (a new signed pre-key made while preparing a message) run
// between transactions: a rollback of another thread's transaction would
// undo them with its own work. While held, no other thread begins one.
// Held at once by the thread whose own transaction is open: its writes are
// its own work.
#include <chrono>

#include "dazerer/storage/SQLiteStoreConv.h"

namespace duzi {

class BetweenTransactions {
public:
    // Waits at most `wait` for a transaction of another thread to end.
    BetweenTransactions(SQLiteStoreConv& store, std::chrono::milliseconds wait) : store_(store)
    {
        if (store.inOwnTransaction()) {
            held_ = true;
            return;
        }
        held_ = store.takeTransactionGate(wait);
        taken_ = held_;
    }
    ~BetweenTransactions()
    {
        if (taken_) {
            store_.releaseTransactionGate();
        }
    }
    BetweenTransactions(const BetweenTransactions&) = delete;
    BetweenTransactions& operator=(const BetweenTransactions&) = delete;

    // False when the open transaction did not end in time: write nothing.
    bool held() const { return held_; }

private:
    SQLiteStoreConv& store_;
    bool held_ = false;
    // Taken here, not already the calling thread's.
    bool taken_ = false;
};

} // namespace duzi
