// Ratchet store: the temporary-message queue and vector clocks.

#include "StorageTestSupport.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <thread>

using duzi::SQLiteStoreConv;
using namespace storagetest;

namespace {

// Tests the queue of temporary messages and the vector clocks on an in-memory store. A queued
// message gets a sequence number on insert, is read back in that order, and is deleted by that
// number or by age. Vector clocks are kept per id and type, where a second insert replaces the
// first. No manual clock is installed here, so the age test works with margins around the system
// time.
class RatchetQueues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(""));
    }
    SQLiteStoreConv store;
};

} // namespace

TEST_F(RatchetQueues, TempMessagesComeBackInOrderAndSequencesAreNeverReused)
{
    int64_t sequence = 0;
    // The 10 covers "plain", the zero byte and "text". The queue has to return all of it.
    const std::string withZero = std::string("plain\0text", 10);
    EXPECT_EQ(101, store.insertTempMsg("first", "supp-1", 2, &sequence));
    EXPECT_EQ(1, sequence);
    EXPECT_EQ(101, store.insertTempMsg(withZero, "", 0, &sequence));
    EXPECT_EQ(2, sequence);
    EXPECT_EQ(101, store.insertTempMsg("third", "s", 1, &sequence));
    EXPECT_EQ(3, sequence);
    // Deletes the newest row on purpose. A plain SQLite row id would be the highest one plus one
    // and so give 3 again; the next insert must give 4, as a sequence once handed out may still be
    // held by a caller.
    EXPECT_EQ(101, store.deleteTempMsg(3));
    EXPECT_EQ(101, store.insertTempMsg("fourth", "s", 1, &sequence));
    EXPECT_EQ(4, sequence);
    // Deleting a sequence that is not there is no error.
    EXPECT_EQ(101, store.deleteTempMsg(99));

    SQLiteStoreConv::StoredMsgList messages;
    EXPECT_EQ(101, store.loadTempMsg(&messages));
    ASSERT_EQ(3u, messages.size());
    auto it = messages.begin();
    EXPECT_EQ(1, (*it)->sequence);
    EXPECT_EQ("first", (*it)->rawMsgData);
    EXPECT_EQ("supp-1", (*it)->uid);
    EXPECT_EQ(2, (*it)->msgType);
    ++it;
    EXPECT_EQ(2, (*it)->sequence);
    EXPECT_EQ(withZero, (*it)->rawMsgData);
    EXPECT_EQ("", (*it)->uid);
    ++it;
    EXPECT_EQ(4, (*it)->sequence);
    EXPECT_EQ("fourth", (*it)->rawMsgData);
}

TEST_F(RatchetQueues, ConcurrentInsertsEachGetTheirOwnSequence)
{
    constexpr int kPerThread = 200;
    // One list per thread, each written by its own thread and read after the joins, so no lock is
    // needed around them.
    std::vector<int64_t> seen[2];
    std::thread workers[2];
    for (int t = 0; t < 2; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // thread runs.
        workers[t] = std::thread([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int64_t sequence = 0;
                const std::string text = std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i));
                // The thread number is stored as the message type, which later tells whose row it
                // is. A failed insert is not recorded and shows up as a list shorter than 200.
                if (store.insertTempMsg(text, "", t, &sequence) == 101) {
                    seen[t].push_back(sequence);
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    SQLiteStoreConv::StoredMsgList messages;
    store.loadTempMsg(&messages);
    ASSERT_EQ(2u * kPerThread, messages.size());
    // Each thread's reported sequence finds the row that thread wrote.
    std::map<int64_t, int32_t> typeOf;
    for (const auto& m : messages) {
        typeOf[m->sequence] = m->msgType;
    }
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size());
        for (const int64_t s : seen[t]) {
            // Had a thread read the last sequence after the other one's insert, it would report a
            // number whose row carries the other thread's type.
            EXPECT_EQ(t, typeOf[s]) << s;
        }
    }
}

TEST_F(RatchetQueues, CleanTempMsgRemovesOnlyOlderRows)
{
    int64_t sequence = 0;
    store.insertTempMsg("m", "", 0, &sequence);
    // The limit lies an hour back, so the new row stays; the later limit, ten seconds ahead, takes
    // it.
    EXPECT_EQ(101, store.cleanTempMsg(time(nullptr) - 3600));
    SQLiteStoreConv::StoredMsgList messages;
    store.loadTempMsg(&messages);
    EXPECT_EQ(1u, messages.size());
    EXPECT_EQ(101, store.cleanTempMsg(time(nullptr) + 10));
    // Cleared so that the entry from the first load cannot be mistaken for a row still stored.
    messages.clear();
    store.loadTempMsg(&messages);
    EXPECT_TRUE(messages.empty());
}

TEST_F(RatchetQueues, VectorClocksAreReplacedPerIdAndType)
{
    EXPECT_EQ(101, store.insertReplaceVectorClock("id1", 1, "first"));
    // Same id and type, so this replaces the first value and gives 101, not the 19 of a refused
    // duplicate.
    EXPECT_EQ(101, store.insertReplaceVectorClock("id1", 1, "second"));
    EXPECT_EQ(101, store.insertReplaceVectorClock("id1", 2, "other type"));
    EXPECT_EQ(101, store.insertReplaceVectorClock("id2", 1, "other id"));
    std::string clock = "stale";
    EXPECT_EQ(100, store.loadVectorClock("id1", 1, &clock));
    EXPECT_EQ("second", clock);
    EXPECT_EQ(101, store.loadVectorClock("id1", 3, &clock));
    // A miss empties the caller's string. The pre-key and change-set look-ups differ here, as they
    // leave it untouched.
    EXPECT_EQ("", clock);

    EXPECT_EQ(101, store.deleteVectorClock("id1", 2));
    EXPECT_EQ(101, store.loadVectorClock("id1", 2, &clock));
    // Removes what is left for id1 whatever its type; id2 keeps its clock, as the last check
    // shows.
    EXPECT_EQ(101, store.deleteVectorClocks("id1"));
    EXPECT_EQ(101, store.loadVectorClock("id1", 1, &clock));
    EXPECT_EQ(100, store.loadVectorClock("id2", 1, &clock));
}
