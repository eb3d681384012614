// Ratchet store: conversations, staged keys, pre-keys, used ids, hashes and
// the message trace.

#include "StorageTestSupport.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>

using duzi::SQLiteStoreConv;
using namespace storagetest;

namespace {

// Covers the records the ratchet works with: conversations, staged message keys, pre-keys and
// their used ids, message hashes and the message trace. Most tests run in memory with a manual
// clock, so that ages of days can be reached by moving the time. The rewrite tests use a file
// instead, because they measure the write-ahead log, hold a lock from a second connection and
// reopen the data. A look-up gives 100 for a found row and 101 for none; 19 is a refused write.
constexpr int64_t kDay = 86400;

class RatchetRecords : public ::testing::Test {
protected:
    // The key comes before the open and the time source after it; a test can then move
    // clock.millis at any point and the store follows.
    void SetUp() override
    {
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(""));
        store.setTimeSource(clock.source());
    }
    // The store's age limits are mostly in seconds while the clock counts milliseconds. Used key
    // ids are the exception and take milliseconds.
    int64_t nowSeconds() const { return clock.millis / 1000; }

    ManualClock clock;
    SQLiteStoreConv store;
};

} // namespace

TEST_F(RatchetRecords, ConversationIsInsertedOnceThenOnlyItsDataChanges)
{
    EXPECT_FALSE(store.hasConversation("bob", "dev1", "alice"));
    // The length of 4 counts the zero byte inside the record.
    EXPECT_EQ(101, store.storeConversation("bob", "dev1", "alice", std::string("v1\0x", 4)));
    EXPECT_TRUE(store.hasConversation("bob", "dev1", "alice"));
    // The second store of the same three names replaces the data of the row and, unlike a repeated
    // pre-key, is not refused.
    EXPECT_EQ(101, store.storeConversation("bob", "dev1", "alice", "v2"));
    int32_t code = 0;
    auto data = store.loadConversation("bob", "dev1", "alice", &code);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(100, code);
    EXPECT_EQ("v2", *data);
    // Other own names and devices are other conversations.
    EXPECT_EQ(nullptr, store.loadConversation("bob", "dev1", "carol", &code));
    EXPECT_EQ(101, code);
}

// Conversation records are larger than a page, and one of the length already
// stored is written over the stored bytes rather than by an update that frees
// and allocates its overflow page.
class RatchetRecordRewrite : public ::testing::Test {
protected:
    // Uses a file, since an in-memory database has no write-ahead log to measure and cannot be
    // opened a second time.
    void SetUp() override
    {
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(path));
    }
    // 1400 bytes do not fit into a page of 1024, so the record spills into an overflow page, the
    // case these tests are about.
    static std::string record(char fill, size_t size = 1400) { return std::string(size, fill); }
    // A missing row becomes a visible marker, so a comparison fails with a readable message
    // instead of following a null pointer. The call also loads the conversation, which several
    // tests need to have happened before the next store.
    std::string loaded(const std::string& name)
    {
        auto data = store.loadConversation(name, "1", "alice");
        return data ? *data : std::string("<none>");
    }
    // Gives -1 when the log cannot be read, so a missing log is not taken for an empty one.
    int64_t walBytes() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(path + "-wal", error);
        return error ? -1 : static_cast<int64_t>(size);
    }

    // The order matters: path is built from folder, and the store, declared last, is closed before
    // the folder object is destroyed.
    TestFolder folder;
    std::string path = folder.file("ratchet.db");
    SQLiteStoreConv store;
};

TEST_F(RatchetRecordRewrite, ARecordOfTheStoredLengthReplacesItAndLogsOnlyThePagesOfItsBytes)
{
    ASSERT_EQ(101, store.storeConversation("bob", "1", "alice", record('a')));
    ASSERT_EQ(101, store.storeConversation("carl", "1", "alice", record('c')));
    ASSERT_EQ(record('a'), loaded("bob"));
    // The growth of the log from here is the measure. Two frames come to 2 * (1024 + 24) = 2096
    // bytes and four to 4192, so the limit below tells an overwrite in place from a reallocating
    // update.
    const int64_t before = walBytes();
    ASSERT_GT(before, 0);

    EXPECT_EQ(101, store.storeConversation("bob", "1", "alice", record('b')));
    // The record's two pages, each a frame of the log (24 bytes of header);
    // an update that reallocates the overflow page logs four.
    EXPECT_LE(walBytes() - before, 2 * (1024 + 24));
    EXPECT_EQ(record('b'), loaded("bob"));
    // The neighbouring record must come through the overwrite unchanged.
    EXPECT_EQ(record('c'), loaded("carl"));

    // Another length, and a store without a load before it, still replace the
    // record whole.
    EXPECT_EQ(101, store.storeConversation("bob", "1", "alice", record('d', 900)));
    // 900 bytes instead of 1400: a record of another length cannot be written over the stored
    // bytes, and nothing of the old tail may remain.
    EXPECT_EQ(record('d', 900), loaded("bob"));
    EXPECT_EQ(101, store.storeConversation("carl", "1", "alice", record('e')));
    EXPECT_EQ(record('e'), loaded("carl"));
}

TEST_F(RatchetRecordRewrite, ARolledBackTransactionKeepsTheStoredRecord)
{
    ASSERT_EQ(101, store.storeConversation("bob", "1", "alice", record('a')));
    ASSERT_EQ(record('a'), loaded("bob"));
    ASSERT_EQ(101, store.beginTransaction());
    EXPECT_EQ(101, store.storeConversation("bob", "1", "alice", record('b')));
    // Inside the transaction the store already reads its own new bytes; after the rollback it must
    // read the old ones, so the overwrite has to take part in the transaction.
    EXPECT_EQ(record('b'), loaded("bob"));
    ASSERT_EQ(101, store.rollbackTransaction());
    EXPECT_EQ(record('a'), loaded("bob"));

    ASSERT_EQ(101, store.beginTransaction());
    EXPECT_EQ(101, store.storeConversation("bob", "1", "alice", record('b')));
    ASSERT_EQ(101, store.commitTransaction());
    // A second store reads the file while the first is still open, so the record must come from
    // the committed data and not from anything the first store holds in memory.
    SQLiteStoreConv reopened;
    ASSERT_TRUE(reopened.setKey(kKey));
    ASSERT_EQ(0, reopened.openStore(path));
    auto data = reopened.loadConversation("bob", "1", "alice");
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(record('b'), *data);
}

TEST_F(RatchetRecordRewrite, AWriteLockHeldElsewhereFailsTheStoreAfterOneBusyWait)
{
    ASSERT_EQ(101, store.storeConversation("bob", "1", "alice", record('a')));
    ASSERT_EQ(record('a'), loaded("bob"));
    RawDb other(path, kKey);
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the store
    // below is sure to find it held.
    ASSERT_EQ(SQLITE_OK, other.exec("BEGIN IMMEDIATE;"));
    // A steady clock is not moved by changes of the system time. Two waits of 10 s would take 20
    // s, beyond the limit of 15 s used below.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(SQLITE_BUSY, store.storeConversation("bob", "1", "alice", record('b')));
    // One wait of the stores' busy time-out (10 s), not one for the
    // overwrite and another for the update behind it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    ASSERT_EQ(SQLITE_OK, other.exec("ROLLBACK;"));
    EXPECT_EQ(record('a'), loaded("bob"));
}

TEST_F(RatchetRecordRewrite, TheRowOfAnotherConversationIsNeverWritten)
{
    // bob's row is loaded, then deleted, and carl's new row takes its row id.
    ASSERT_EQ(101, store.storeConversation("bob", "1", "alice", record('a')));
    ASSERT_EQ(record('a'), loaded("bob"));
    ASSERT_EQ(101, store.deleteConversation("bob", "1", "alice"));
    // Carl's record has the same length as bob's old one, so a check of the length alone would not
    // notice that the row now belongs to someone else.
    ASSERT_EQ(101, store.storeConversation("carl", "1", "alice", record('c')));
    {
        RawDb raw(path, kKey);
        // Makes sure the test really has its case: with bob's row deleted the table was empty, so
        // SQLite gave row id 1 out again.
        ASSERT_EQ(1, raw.queryInt("SELECT rowid FROM Conversations WHERE name='carl';"));
    }

    // Storing bob's state with the length of carl's record inserts bob again.
    EXPECT_EQ(101, store.storeConversation("bob", "1", "alice", record('b')));
    // If the row id remembered from bob's load were used unchecked, carl would now hold bob's 'b'
    // record.
    EXPECT_EQ(record('c'), loaded("carl"));
    EXPECT_EQ(record('b'), loaded("bob"));
}

TEST_F(RatchetRecords, DeviceIdsWithoutIdOrWithUnderscoreAreStoredButNotListed)
{
    store.storeConversation("bob", "", "alice", "no device");
    store.storeConversation("bob", "dev_x", "alice", "underscore");
    store.storeConversation("bob", "dev2", "alice", "plain");
    auto noDevice = store.loadConversation("bob", "", "alice");
    ASSERT_NE(nullptr, noDevice);
    EXPECT_EQ("no device", *noDevice);
    // A conversation without a device id is kept under this placeholder, so both names find the
    // same row.
    EXPECT_NE(nullptr, store.loadConversation("bob", "__DUMMY__", "alice"));
    EXPECT_NE(nullptr, store.loadConversation("bob", "dev_x", "alice"));
    std::list<std::string> ids;
    EXPECT_EQ(101, store.getLongDeviceIds("bob", "alice", ids));
    // Just dev2 is listed: dev_x contains an underscore, and so does the placeholder that stands
    // for no device.
    EXPECT_EQ(std::list<std::string>{"dev2"}, ids);
}

// The one read of two partners' devices answers what the read of each
// partner's ids and the look-up of each session answered.
TEST_F(RatchetRecords, TheDevicesOfTwoPartnersAreEachPartnersOwnInTheSingleReadsOrder)
{
    // The ids are stored in an order that is neither numeric nor alphabetical, with two that the
    // long-id list leaves out.
    for (const char* id : {"9", "30", "1002", "", "dev_x", "1001"}) {
        store.storeConversation("alice", id, "alice", "own");
    }
    for (const char* id : {"b2", "b_1", "b1"}) {
        store.storeConversation("bob", id, "alice", "partner");
    }
    // This row and the next must not show up: one belongs to another own name, the other to a
    // partner whose name merely begins with "bob".
    store.storeConversation("bob", "b3", "carol", "another account's");
    store.storeConversation("bobby", "b4", "alice", "another partner");

    SQLiteStoreConv::PartnerDevices devices;
    store.getDeviceIdsOfTwo("bob", "alice", "alice", devices);
    std::list<std::string> ownIds;
    store.getLongDeviceIds("alice", "alice", ownIds);
    std::list<std::string> ownLong = devices.second;
    // Filtered by the store's own rule, the combined read must match getLongDeviceIds in content
    // and in order, as lists compare element by element.
    ownLong.remove_if([](const std::string& id) { return !SQLiteStoreConv::isLongDeviceId(id); });
    EXPECT_EQ(ownIds, ownLong) << "the siblings, in the order their keys go out";
    // All six sessions are there before the filter, with the one stored without a device id and
    // dev_x among them.
    EXPECT_EQ(6u, devices.second.size());
    // Every session of the partner counts, an id with "_" too.
    devices.first.sort();
    EXPECT_EQ((std::list<std::string>{"b1", "b2", "b_1"}), devices.first);
    for (const auto& id : devices.first) {
        EXPECT_TRUE(store.hasConversation("bob", id, "alice")) << id;
    }

    // A partner named twice must fill both lists, and a partner without sessions must leave its
    // own list empty without affecting the other.
    struct Case {
        const char* first;
        const char* second;
        size_t firstCount, secondCount;
    } cases[] = {
        {"bob", "bob", 3, 3},     // equal names fill both
        {"nobody", "bob", 0, 3},  // a partner without sessions
        {"bob", "nobody", 3, 0},
    };
    for (const auto& c : cases) {
        SQLiteStoreConv::PartnerDevices two;
        EXPECT_EQ(101, store.getDeviceIdsOfTwo(c.first, c.second, "alice", two));
        EXPECT_EQ(c.firstCount, two.first.size()) << c.first << "/" << c.second;
        EXPECT_EQ(c.secondCount, two.second.size()) << c.first << "/" << c.second;
    }
}

TEST_F(RatchetRecords, KnownConversationsAreSortedDistinctAndPerOwnName)
{
    int32_t code = 0;
    // Without conversations the result is an empty set and not a null pointer, so it can be used
    // directly.
    EXPECT_TRUE(store.getKnownConversations("alice", &code)->empty());
    EXPECT_EQ(101, code);
    store.storeConversation("zed", "1", "alice", "x");
    store.storeConversation("bob", "1", "alice", "x");
    store.storeConversation("bob", "2", "alice", "x");
    store.storeConversation("mia", "1", "carol", "x");
    auto names = store.getKnownConversations("alice", &code);
    // Bob has two devices but is named once, and mia is missing because her session belongs to
    // carol.
    EXPECT_EQ((std::set<std::string>{"bob", "zed"}), *names);
}

TEST_F(RatchetRecords, DeletingAPartnerRemovesAllItsDevicesUnlessItIsAGroupMember)
{
    store.storeConversation("bob", "1", "alice", "x");
    store.storeConversation("bob", "2", "alice", "x");
    store.storeConversation("bob", "1", "carol", "x");
    EXPECT_EQ(101, store.deleteConversationsName("bob", "alice"));
    EXPECT_FALSE(store.hasConversation("bob", "1", "alice"));
    EXPECT_FALSE(store.hasConversation("bob", "2", "alice"));
    // The deletion is limited to one own name, so carol's session with the same partner stays.
    EXPECT_TRUE(store.hasConversation("bob", "1", "carol"));

    store.insertGroup("g1", "group", "owner", "", 10);
    store.insertMember("g1", "bob");
    // While bob is a member of a group, deleting him by name is refused with 19 and removes
    // nothing.
    EXPECT_EQ(19, store.deleteConversationsName("bob", "carol"));
    EXPECT_TRUE(store.hasConversation("bob", "1", "carol"));
    // The deletion of a single device does not ask about groups and goes through.
    EXPECT_EQ(101, store.deleteConversation("bob", "1", "carol"));
    EXPECT_FALSE(store.hasConversation("bob", "1", "carol"));
}

TEST_F(RatchetRecords, StagedKeysAreStoredOnceAndExpireByAge)
{
    const std::string key = std::string("mk\0iv", 5);
    EXPECT_EQ(101, store.insertStagedMk("bob", "1", "alice", key));
    // A key that is already stored gives 0, which is neither the 101 of a new row nor an error, so
    // a caller can tell the three apart.
    EXPECT_EQ(0, store.insertStagedMk("bob", "1", "alice", key));
    // Moves the clock forward 40 days, past the 31-day limit used below, so the two keys have
    // clearly different ages.
    clock.millis += 40 * kDay * 1000;
    EXPECT_EQ(101, store.insertStagedMk("bob", "1", "alice", "newer"));
    std::list<std::string> keys;
    EXPECT_EQ(101, store.loadStagedMks("bob", "1", "alice", keys));
    EXPECT_EQ((std::list<std::string>{key, "newer"}), keys);

    // The 31-day clean-up removes the old key and keeps today's.
    EXPECT_EQ(101, store.deleteStagedMk(nowSeconds() - 31 * kDay));
    keys.clear();
    store.loadStagedMks("bob", "1", "alice", keys);
    EXPECT_EQ(std::list<std::string>{"newer"}, keys);
    // This overload removes one key by its value; the one above takes a time and works across
    // conversations.
    EXPECT_EQ(101, store.deleteStagedMk("bob", "1", "alice", "newer"));
    keys.clear();
    store.loadStagedMks("bob", "1", "alice", keys);
    EXPECT_TRUE(keys.empty());
}

// The age purge runs at every received message: it deletes at most once a
// minute of the store's time, at once again when the time went back.
TEST_F(RatchetRecords, StagedKeyAgePurgeRunsAtMostOncePerIntervalOfTheStoresTime)
{
    const int64_t maxAge = 31 * kDay;
    // Counts the keys left through the public load, with a new list for each call.
    auto stored = [this] {
        std::list<std::string> keys;
        store.loadStagedMks("bob", "1", "alice", keys);
        return keys.size();
    };
    auto advance = [this](int64_t seconds) { clock.millis += seconds * 1000; };

    ASSERT_EQ(101, store.insertStagedMk("bob", "1", "alice", "k0"));
    // k0 is now five seconds short of the limit, so this purge runs without removing it and starts
    // the interval.
    advance(maxAge - 5);
    EXPECT_EQ(101, store.purgeStagedMks(maxAge)) << "the first purge runs";
    EXPECT_EQ(1u, stored());
    advance(10);  // k0 is too old now, but the last purge was 10 s ago
    // 0 means the purge was skipped, while 101 means it ran, whether or not it found anything to
    // delete.
    EXPECT_EQ(0, store.purgeStagedMks(maxAge));
    EXPECT_EQ(1u, stored());
    // Together with the 10 s before, more than the interval has now passed since the last purge
    // that ran.
    advance(SQLiteStoreConv::STAGED_PURGE_INTERVAL_SECONDS);
    EXPECT_EQ(101, store.purgeStagedMks(maxAge));
    EXPECT_EQ(0u, stored());

    ASSERT_EQ(101, store.insertStagedMk("bob", "1", "alice", "k1"));
    advance(maxAge + 1);
    EXPECT_EQ(101, store.purgeStagedMks(maxAge)) << "due: far more than the interval passed";
    EXPECT_EQ(0u, stored());
    advance(-maxAge);  // the clock went back a month
    ASSERT_EQ(101, store.insertStagedMk("bob", "1", "alice", "k2"));
    // The last purge now lies in the future. Without a special case for that, purging would stop
    // until the clock caught up, here about a month later.
    EXPECT_EQ(101, store.purgeStagedMks(0)) << "a time that went back purges at once";
}

TEST_F(RatchetRecords, StagedKeyBatchSkipsStoredKeysAndKeepsOnlyTheNewestOfAConversation)
{
    EXPECT_EQ(101, store.insertStagedMk("bob", "1", "alice", "k0"));
    EXPECT_EQ(101, store.insertStagedMk("carol", "1", "alice", "other conversation"));
    // Starts at -1 so that the 0 expected below proves the store wrote it.
    int64_t evicted = -1;
    // k0 is stored already, the empty entry is skipped, and k1 counts once although it is given
    // twice, which leaves k0, k1 and k2. That is below the bound of 10, so nothing is evicted.
    EXPECT_EQ(101, store.insertStagedMks("bob", "1", "alice", {"k0", "k1", "k2", "", "k1"}, 10, &evicted));
    EXPECT_EQ(0, evicted);
    std::list<std::string> keys;
    store.loadStagedMks("bob", "1", "alice", keys);
    EXPECT_EQ((std::list<std::string>{"k0", "k1", "k2"}), keys);

    // Over the bound the oldest go, in the order they were stored; other
    // conversations keep theirs.
    EXPECT_EQ(101, store.insertStagedMks("bob", "1", "alice", {"k3", "k4"}, 3, &evicted));
    // Three stored keys and two new ones make five; with a bound of 3 the two oldest, k0 and k1,
    // go.
    EXPECT_EQ(2, evicted);
    keys.clear();
    store.loadStagedMks("bob", "1", "alice", keys);
    EXPECT_EQ((std::list<std::string>{"k2", "k3", "k4"}), keys);
    keys.clear();
    store.loadStagedMks("carol", "1", "alice", keys);
    // Carol's key is older than some of the evicted ones but belongs to another conversation, so
    // it neither counts towards the bound nor gets evicted.
    EXPECT_EQ(1u, keys.size());

}

// Lookups, duplicate checks, trimming and the age purge use indexes, also in
// a store created before they existed.
TEST(RatchetStoreIndexes, StagedKeyTableIsIndexed)
{
    TestFolder folder;
    const std::string path = folder.file("ratchet.db");
    {
        duzi::SQLiteStoreConv store;
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(path));
    }
    {
        RawDb raw(path, kKey);
        // Puts the file into the state of a store without these indexes while its schema version
        // stays the same, so the open below cannot rely on a version upgrade to create them.
        raw.exec("DROP INDEX idxStagedMkConv; DROP INDEX idxStagedMkSince;");
    }
    duzi::SQLiteStoreConv store;
    ASSERT_TRUE(store.setKey(kKey));
    ASSERT_EQ(0, store.openStore(path));
    RawDb raw(path, kKey);
    // Both dropped indexes are back after an ordinary open.
    EXPECT_EQ(2, raw.queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='stagedMk';"));
}

TEST_F(RatchetRecords, PreKeysSignedAndOneTimeAreKeptApart)
{
    EXPECT_EQ(101, store.storePreKey(1, "one-time 1"));
    EXPECT_EQ(101, store.storePreKey(2, "one-time 2"));
    // The third argument marks the key as signed. It shares the id space with the one-time keys
    // but is left out of their count and list.
    EXPECT_EQ(101, store.storePreKey(100, "signed", true));
    // A pre-key is never overwritten: the id is taken, so the store refuses with 19.
    EXPECT_EQ(19, store.storePreKey(2, "again"));
    EXPECT_EQ(2, store.countUnsignedPreKeys());
    std::list<std::string> oneTime;
    std::list<std::string> signedKeys;
    EXPECT_EQ(101, store.loadAllPreKeys(oneTime));
    EXPECT_EQ(101, store.loadAllSignedPreKeys(signedKeys));
    EXPECT_EQ(2u, oneTime.size());
    EXPECT_EQ(std::list<std::string>{"signed"}, signedKeys);
    std::string data = "untouched";
    EXPECT_EQ(101, store.loadPreKey(55, data));
    // A miss leaves the caller's string alone, so the code has to be checked before the data is
    // used.
    EXPECT_EQ("untouched", data);
}

TEST_F(RatchetRecords, RemovedPreKeyIdsAreRecordedAsUsedEvenWhenAbsent)
{
    store.storePreKey(1, "k");
    // Removing a pre-key also records its id as used, so a later request for it can be told from
    // one for an id that never existed.
    EXPECT_EQ(101, store.removePreKey(1));
    EXPECT_FALSE(store.containsPreKey(1));
    clock.millis += 5000;
    // No key 77 was ever stored, yet its id is recorded and the call succeeds.
    EXPECT_EQ(101, store.removePreKey(77));
    int64_t usedAt = 0;
    EXPECT_EQ(100, store.selectUsedKeyId(77, usedAt));
    // The time of use is kept in milliseconds, exactly as the clock gives it.
    EXPECT_EQ(clock.millis.load(), usedAt);
    EXPECT_EQ(101, store.selectUsedKeyId(78, usedAt));

    // Id 1 was recorded 5000 ms before the present time and id 77 at it. A limit 1000 ms back lies
    // between them, so just id 1 goes.
    EXPECT_EQ(101, store.cleanUsedKeyId(clock.millis - 1000));
    EXPECT_EQ(101, store.selectUsedKeyId(1, usedAt));
    EXPECT_EQ(100, store.selectUsedKeyId(77, usedAt));
    EXPECT_EQ(101, store.removeUsedKeyId(77));
    EXPECT_EQ(101, store.selectUsedKeyId(77, usedAt));
}

TEST_F(RatchetRecords, MessageHashesDetectDuplicatesAndExpire)
{
    // Given by length, because the second byte is zero.
    const std::string hash = std::string("\x01\x00\xff", 3);
    // The result is a code and not a bool: 101 means not seen before, 100 means a duplicate.
    EXPECT_EQ(101, store.hasMsgHash(hash));
    EXPECT_EQ(101, store.insertMsgHash(hash));
    EXPECT_EQ(100, store.hasMsgHash(hash));
    EXPECT_EQ(19, store.insertMsgHash(hash));
    // An extended code carries the primary one in its low byte. A unique constraint, for example,
    // gives 2067 = 8 * 256 + 19, and the mask brings back 19 whichever kind of constraint refused
    // the row.
    EXPECT_EQ(19, store.getExtendedErrorCode() & 0xff);
    EXPECT_EQ(101, store.deleteMsgHashes(nowSeconds() - 31 * kDay));
    EXPECT_EQ(100, store.hasMsgHash(hash));
    // The hash was stored at the present second, so a limit one second later is the first that
    // takes it.
    EXPECT_EQ(101, store.deleteMsgHashes(nowSeconds() + 1));
    EXPECT_EQ(101, store.hasMsgHash(hash));
}

TEST_F(RatchetRecords, TraceRecordsAreCompactJsonSelectedByTheFirstFittingRule)
{
    // The two flags are attachment and then received, as the expected JSON shows. The quotes in
    // the attribute check that the text is escaped.
    EXPECT_EQ(101, store.insertMsgTrace("bob", "m1", "d1", "state-a", "attr \"q\"", true, false));
    EXPECT_EQ(101, store.insertMsgTrace("bob", "m1", "d2", "state-b", "", false, true));
    EXPECT_EQ(101, store.insertMsgTrace("eve", "m2", "d1", "state-c", "", true, true));

    std::list<std::string> records;
    EXPECT_EQ(101, store.loadMsgTrace("", "m1", "d1", records));
    ASSERT_EQ(1u, records.size());
    // Pins the exact text: keys in alphabetical order, no spaces, escaped quotes and a time with
    // three digits of milliseconds. The time itself varies, so it is matched by its form.
    const std::regex form(
        R"(\{"attachment":true,"attr":"attr \\"q\\"","devId":"d1","msgId":"m1","name":"bob","received":false,)"
        R"("state":"state-a","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}"\})");
    EXPECT_TRUE(std::regex_match(records.front(), form)) << records.front();

    struct Case {
        std::string name, msgId, devId;
        std::vector<std::string> states;
    };
    // The criteria are not combined: the first rule that fits decides and the rest are ignored. In
    // the first case "eve" has no m1, yet the row of message m1 and device d2 comes back; in the
    // second, bob's rows for both devices do, despite "d1".
    const Case cases[] = {
        {"eve", "m1", "d2", {"state-b"}},              // message and device win over the name
        {"bob", "", "d1", {"state-a", "state-b"}},     // then the name
        {"", "m1", "", {"state-a", "state-b"}},        // then the message id
        {"", "", "d1", {"state-a", "state-c"}},        // then the device id
    };
    for (const auto& c : cases) {
        // The list is reused between the cases, so records of the previous one must not be counted
        // again.
        records.clear();
        store.loadMsgTrace(c.name, c.msgId, c.devId, records);
        std::vector<std::string> states;
        for (const auto& r : records) {
            states.push_back(nlohmann::json::parse(r).at("state"));
        }
        EXPECT_EQ(c.states, states) << c.name << "/" << c.msgId << "/" << c.devId;
    }
    // With nothing to select by, the call fails with 1 instead of returning the whole trace.
    EXPECT_EQ(1, store.loadMsgTrace("", "", "", records));
}

TEST_F(RatchetRecords, TraceAgeDeletionComparesTimesAsNumbers)
{
    // The limits in this test are plain seconds, and the second is set against the system time,
    // not the manual clock.
    store.insertMsgTrace("bob", "m1", "d1", "s", "", false, false);
    // A time with fewer digits than today's must not delete today's rows.
    EXPECT_EQ(101, store.deleteMsgTrace(5));
    std::list<std::string> records;
    store.loadMsgTrace("bob", "", "", records);
    // Compared as text, "5" sorts after any time that begins with 1, so today's row would count as
    // older and be deleted. Compared as numbers, 5 lies far in the past.
    EXPECT_EQ(1u, records.size());
    EXPECT_EQ(101, store.deleteMsgTrace(time(nullptr) + 10));
    records.clear();
    store.loadMsgTrace("bob", "", "", records);
    EXPECT_TRUE(records.empty());
}

TEST_F(RatchetRecords, TextFromPeersIsDataNeverSql)
{
    // Pasted into a statement, this text would close the string, end the insert and drop the
    // table.
    const std::string hostile = "bob'); DROP TABLE Conversations; --";
    EXPECT_EQ(101, store.storeConversation(hostile, "1", "alice", "x"));
    EXPECT_TRUE(store.hasConversation(hostile, "1", "alice"));
    // The name comes back unchanged and as the only one, read from the table it would have
    // dropped.
    EXPECT_EQ((std::set<std::string>{hostile}), *store.getKnownConversations("alice"));
}
