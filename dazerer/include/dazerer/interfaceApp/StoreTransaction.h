#pragma once
// One write transaction of the ratchet store for a job of the command thread,
// rolled back unless committed. A job whose reads (state, staged keys,
// duplicate hashes) and writes run in one transaction takes the database
// locks once and commits once, and a failure part-way leaves nothing behind.
// Not thread-safe: it belongs to the command thread's job that opened it.
#include <cstdint>

#include "dazerer/storage/SQLiteStoreConv.h"

namespace duzi {

class StoreTransaction {
public:
    explicit StoreTransaction(SQLiteStoreConv& store) : store_(store) {}
    // With a save point name (an SQL identifier; null: a transaction of its
    // own), inside a transaction another StoreTransaction holds open: its
    // commit keeps its work for the outer commit, its rollback undoes its
    // work alone.
    StoreTransaction(SQLiteStoreConv& store, const char* savepoint) : store_(store), savepoint_(savepoint) {}
    ~StoreTransaction() { rollback(); }
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // The store's code; a failure (1 to 99, or negative) leaves it closed.
    int32_t begin()
    {
        const int32_t code = savepoint_ != nullptr ? store_.beginSavepoint(savepoint_) : store_.beginTransaction();
        open_ = !failed(code);
        return code;
    }
    // The store's code; a failed commit leaves it open for the rollback.
    // Nothing to commit when it is not open.
    int32_t commit()
    {
        if (!open_) {
            return 0;
        }
        const int32_t code =
            savepoint_ != nullptr ? store_.commitSavepoint(savepoint_) : store_.commitTransaction();
        if (!failed(code)) {
            open_ = false;
        }
        return code;
    }
    void rollback()
    {
        if (open_) {
            open_ = false;
            if (savepoint_ != nullptr) {
                // Rolled back to, a save point stays on the stack.
                store_.rollbackSavepoint(savepoint_);
                store_.commitSavepoint(savepoint_);
            } else {
                store_.rollbackTransaction();
            }
        }
    }
    bool isOpen() const { return open_; }
    // Whether a code of either store (ratchet or raw) is a failure: an
    // SQLite error code (1 to 99) or a negative one.
    static bool failed(int32_t code) { return code < 0 || (code >= 1 && code <= 99); }

private:
    SQLiteStoreConv& store_;
    const char* savepoint_ = nullptr;
    bool open_ = false;
};

} // namespace duzi
