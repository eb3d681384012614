// Received-raw-message store.

#include "StorageTestSupport.h"
#include "dazerer/storage/RawDataStore.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using duzi::RawDataStore;
using namespace storagetest;

TEST(RawDataStore, NewFileGetsVersionOneAndReopensUnchanged)
{
    TestFolder folder;
    const std::string path = folder.file("r.db_raw");
    {
        RawDataStore store;
        // Opened without a key, the store is a plain SQLite file, which is why the raw connection
        // below can read it unkeyed.
        EXPECT_EQ(0, store.openStore(path)) << store.getLastError();
        EXPECT_TRUE(store.isReady());
        // 14 is SQLITE_CANTOPEN: a store that is already open refuses a second open, and the
        // insert below shows that it stays usable.
        EXPECT_EQ(14, store.openStore(path));
        int64_t sequence = 0;
        EXPECT_EQ(101, store.insertReceivedRawData("kept", "", "", &sequence));
    }
    {
        RawDb raw(path);
        EXPECT_EQ(1, raw.queryInt("PRAGMA user_version;"));
    }
    RawDataStore store;
    EXPECT_EQ(0, store.openStore(path));
    RawDataStore::StoredMsgList rows;
    EXPECT_EQ(101, store.loadReceivedRawData(&rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("kept", rows.front()->rawMsgData);
}

TEST(RawDataStore, AnInsertAndADeleteAreCommittedBeforeTheStoreCloses)
{
    TestFolder folder;
    const std::string path = folder.file("r.db_raw");
    RawDataStore store;
    ASSERT_EQ(0, store.openStore(path));
    int64_t kept = 0;
    int64_t gone = 0;
    ASSERT_EQ(101, store.insertReceivedRawData("kept", "", "", &kept));
    ASSERT_EQ(101, store.insertReceivedRawData("gone", "", "", &gone));
    ASSERT_EQ(101, store.deleteReceivedRawData(gone));

    // Another connection (the state after a crash) sees both while the
    // store stays open; commits go to the write-ahead log.
    RawDb raw(path);
    EXPECT_EQ(1, raw.queryInt("SELECT COUNT(*) FROM receivedRaw;"));
    // The subquery-free select is enough, as just one row is left: its sequence tells that the
    // right one was deleted.
    EXPECT_EQ(kept, raw.queryInt("SELECT sequence FROM receivedRaw;"));
    // The mode comes back as text, which queryInt cannot return, so the statement is prepared by
    // hand.
    sqlite3_stmt* mode = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw.handle(), "PRAGMA journal_mode;", -1, &mode, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(mode));
    EXPECT_STREQ("wal", reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)));
    sqlite3_finalize(mode);
}

TEST(RawDataStore, OtherVersionsAreRefused)
{
    TestFolder folder;
    const std::string path = folder.file("r.db_raw");
    {
        RawDataStore store;
        ASSERT_EQ(0, store.openStore(path));
    }
    {
        RawDb raw(path);
        // The store was closed by the end of its block, so the version is changed with no other
        // connection open.
        raw.exec("PRAGMA user_version = 2;");
    }
    RawDataStore store;
    EXPECT_EQ(1, store.openStore(path));
    EXPECT_FALSE(store.isReady());
}

TEST(RawDataStore, RowsKeepTheirBytesOrderAndUniqueSequences)
{
    RawDataStore store;
    ASSERT_EQ(0, store.openStore(""));
    // Twelve bytes, counting the null at each end. Without the length the string would stop at the
    // leading null and be empty.
    const std::string binary = std::string("\0\x01<stanza>\xff\0", 12);
    int64_t first = 0;
    int64_t second = 0;
    EXPECT_EQ(101, store.insertReceivedRawData(binary, "uid-1", "Bob", &first));
    EXPECT_EQ(101, store.insertReceivedRawData("<message/>", "", "", &second));
    EXPECT_EQ(first + 1, second);

    RawDataStore::StoredMsgList rows;
    EXPECT_EQ(101, store.loadReceivedRawData(&rows));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(first, rows.front()->sequence);
    EXPECT_EQ(binary, rows.front()->rawMsgData);
    EXPECT_EQ("uid-1", rows.front()->uid);
    EXPECT_EQ("Bob", rows.front()->displayName);
    EXPECT_EQ("<message/>", rows.back()->rawMsgData);

    // The highest row is deleted on purpose: a plain SQLite rowid would be handed out again as
    // maximum + 1, giving the third row the second one's sequence.
    EXPECT_EQ(101, store.deleteReceivedRawData(second));
    int64_t third = 0;
    store.insertReceivedRawData("next", "", "", &third);
    EXPECT_GT(third, second);
}

TEST(RawDataStore, CleanRemovesOnlyOlderRows)
{
    RawDataStore store;
    ASSERT_EQ(0, store.openStore(""));
    int64_t sequence = 0;
    store.insertReceivedRawData("m", "", "", &sequence);
    // The row is newer than a limit one hour back and stays. A limit ten seconds ahead makes it
    // older whatever second the insert fell in.
    EXPECT_EQ(101, store.cleanReceivedRawData(time(nullptr) - 3600));
    RawDataStore::StoredMsgList rows;
    store.loadReceivedRawData(&rows);
    EXPECT_EQ(1u, rows.size());
    EXPECT_EQ(101, store.cleanReceivedRawData(time(nullptr) + 10));
    // Emptied so that a row left over from the first load cannot be mistaken for one still stored.
    rows.clear();
    store.loadReceivedRawData(&rows);
    EXPECT_TRUE(rows.empty());
}

TEST(RawDataStore, TransactionRollbackDropsTheInsert)
{
    RawDataStore store;
    ASSERT_EQ(0, store.openStore(""));
    int64_t sequence = 0;
    // Transaction calls return 101 here, whereas those of AppRepository return 0.
    EXPECT_EQ(101, store.beginTransaction());
    store.insertReceivedRawData("m", "", "", &sequence);
    EXPECT_EQ(101, store.rollbackTransaction());
    RawDataStore::StoredMsgList rows;
    store.loadReceivedRawData(&rows);
    EXPECT_TRUE(rows.empty());
}

namespace {

// Distinctive enough that finding it in a file can only mean the message was written there
// readably.
const std::string kClearText = "A message that came in the clear -- marker 51c2";

// Whether any of the store's files (database, journals) holds the bytes.
bool filesHold(const std::string& path, const std::string& bytes)
{
    // SQLite names its write-ahead log, shared memory and rollback journal after the database. A
    // file that does not exist reads as empty and counts as not holding the bytes.
    for (const std::string& file : {path, path + "-wal", path + "-shm", path + "-journal"}) {
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(bytes) != std::string::npos) return true;
    }
    return false;
}

} // namespace

// A message that travelled in the clear is written here before it is handed
// on: under the key no file shows its text, also while the store is open (as
// a killed process leaves it); the wrong key opens nothing.
TEST(RawDataStore, WithAKeyNoFileHoldsAStoredTextAndAnotherKeyIsRefused)
{
    TestFolder folder;
    const std::string path = folder.file("r.db_raw");
    const std::string text = "<message><body>" + std::string(kClearText) + "</body></message>";
    {
        RawDataStore store;
        ASSERT_EQ(0, store.openStore(path, kKey)) << store.getLastError();
        int64_t handedOn = 0;
        int64_t pending = 0;
        ASSERT_EQ(101, store.insertReceivedRawData(text, "uid", "Bob", &handedOn));
        ASSERT_EQ(101, store.insertReceivedRawData(text + "2", "uid", "Bob", &pending));
        // Deleted content can linger in free pages and in the log, so the scan below covers a
        // removed row as well as a pending one.
        ASSERT_EQ(101, store.deleteReceivedRawData(handedOn));
        EXPECT_FALSE(filesHold(path, kClearText));
    }
    // Scanned again after closing, since SQLite can then move the log's content into the database
    // file.
    EXPECT_FALSE(filesHold(path, kClearText));
    RawDataStore other;
    // The other key is 32 bytes long too, so its length cannot be the reason for the refusal.
    EXPECT_NE(0, other.openStore(path, std::string(32, 'x')));
    EXPECT_FALSE(other.isReady());
    RawDataStore same;
    ASSERT_EQ(0, same.openStore(path, kKey));
    RawDataStore::StoredMsgList rows;
    ASSERT_EQ(101, same.loadReceivedRawData(&rows));
    ASSERT_EQ(1u, rows.size());
    // The added "2" tells the pending row from the deleted one, whose text was otherwise the same.
    EXPECT_EQ(text + "2", rows.front()->rawMsgData);
}

// A store an older version wrote without a key keeps the messages it still
// held: they are read once into an encrypted store under the same name.
TEST(RawDataStore, AStoreWithoutAKeyIsEncryptedOnceAndKeepsItsRows)
{
    TestFolder folder;
    const std::string path = folder.file("r.db_raw");
    int64_t sequence = 0;
    {
        RawDataStore old;
        ASSERT_EQ(0, old.openStore(path));
        ASSERT_EQ(101, old.insertReceivedRawData(kClearText, "uid-1", "Bob", &sequence));
    }
    // Proves that the scan does find the text in an unencrypted store; without this the check
    // after the conversion would show nothing.
    ASSERT_TRUE(filesHold(path, kClearText));
    {
        RawDataStore store;
        ASSERT_EQ(0, store.openStore(path, kKey)) << store.getLastError();
        RawDataStore::StoredMsgList rows;
        ASSERT_EQ(101, store.loadReceivedRawData(&rows));
        ASSERT_EQ(1u, rows.size());
        // The row keeps its sequence through the conversion, so a number noted before it still
        // names the same message.
        EXPECT_EQ(sequence, rows.front()->sequence);
        EXPECT_EQ(kClearText, rows.front()->rawMsgData);
        EXPECT_EQ("Bob", rows.front()->displayName);
        int64_t next = 0;
        ASSERT_EQ(101, store.insertReceivedRawData("next", "", "", &next));
        EXPECT_GT(next, sequence) << "sequences are not reused";
    }
    EXPECT_FALSE(filesHold(path, kClearText));
    // The conversion must leave no second copy of the store under this name.
    EXPECT_FALSE(std::filesystem::exists(path + ".encrypting"));
    RawDb keyed(path, kKey);
    EXPECT_EQ(1, keyed.queryInt("PRAGMA user_version;"));
    // The row carried over and the one inserted after the conversion, both read through a
    // connection with the key.
    EXPECT_EQ(2, keyed.queryInt("SELECT COUNT(*) FROM receivedRaw;"));
}
