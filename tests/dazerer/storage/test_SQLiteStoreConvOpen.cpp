// Ratchet store: keying, opening, schema versions, transactions, save points.

#include "StorageTestSupport.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <cstring>

using duzi::SQLiteStoreConv;
using namespace storagetest;

namespace {

// Checks the store from its key to its transactions, mostly on real database files in a temporary
// folder. Tests open the store, write through it, and then look at the same file through a raw
// SQLite connection with the same key, or change it there to set up a state such as another schema
// version or a refusing trigger. Where the bytes of the file matter, the store is closed before
// they are read. The last tests cover begin, commit, rollback and save points. openStore gives 0
// on success, -1 without a key and 1 when SQLite or the schema version refuses the file.
const char* const kTables[] = {"Conversations", "stagedMk", "PreKeys", "MsgHash", "MsgTrace", "UsedKeyIds",
                               "groups", "members", "changesets", "receivedRaw", "TempMsg", "VectorClocks",
                               "waitForAck"};

// Reports failures with EXPECT_, since ASSERT_ cannot be used in a function that returns a value.
// A failed open therefore still returns a store, with the SQLite message in the test output.
// Dropping the returned pointer closes the store.
std::unique_ptr<SQLiteStoreConv> openStore(const std::string& path, const std::string& key = kKey)
{
    auto store = std::make_unique<SQLiteStoreConv>();
    EXPECT_TRUE(store->setKey(key));
    EXPECT_EQ(0, store->openStore(path)) << store->getLastError();
    return store;
}

} // namespace

TEST(RatchetStoreOpen, RefusesToOpenWithoutAValidKey)
{
    TestFolder folder;
    SQLiteStoreConv store;
    EXPECT_EQ(-1, store.openStore(folder.file("r.db")));
    // Keys one byte to either side of 32 are refused, and a refused key does not count as a key:
    // the open below still gives -1.
    EXPECT_FALSE(store.setKey(std::string(31, 'k')));
    EXPECT_FALSE(store.setKey(std::string(33, 'k')));
    EXPECT_EQ(-1, store.openStore(folder.file("r.db")));
    EXPECT_FALSE(store.isReady());
    // The refusal comes before SQLite touches the path, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("r.db")));
}

TEST(RatchetStoreOpen, NewFileGetsAllTablesAndVersionNineAndReopens)
{
    TestFolder folder;
    const std::string path = folder.file("r.db");
    {
        // The block ends the store's life before the raw connection looks at the file and before
        // the reopen further down.
        auto store = openStore(path);
        EXPECT_TRUE(store->isReady());
        EXPECT_EQ(101, store->storePreKey(7, "pre-key record"));
        // A second open of the same object is a no-op.
        EXPECT_EQ(0, store->openStore(path));
    }
    {
        RawDb raw(path, kKey);
        EXPECT_EQ(9, raw.queryInt("PRAGMA user_version;"));
        for (const char* table : kTables) {
            // Preparing a SELECT on a missing table fails, so SQLITE_OK shows that the table
            // exists even when it has no rows.
            EXPECT_EQ(SQLITE_OK, raw.exec(std::string("SELECT * FROM ") + table + ";")) << table;
        }
    }
    auto again = openStore(path);
    std::string data;
    // 100 means the row was found, so the record survived the close and the reopen.
    EXPECT_EQ(100, again->loadPreKey(7, data));
    EXPECT_EQ("pre-key record", data);
}

TEST(RatchetStoreOpen, CommittedStateIsInTheEncryptedLogBeforeTheStoreCloses)
{
    TestFolder folder;
    const std::string path = folder.file("r.db");
    // The store has to stay open until the end of this test: when the last connection to a
    // database in WAL mode closes, SQLite normally copies the log into the database and deletes
    // it.
    auto store = openStore(path);
    const std::string secret = "ratchet state plaintext marker";
    ASSERT_EQ(101, store->storeConversation("bob", "dev1", "alice", secret));
    ASSERT_EQ(101, store->storeConversation("bob", "dev1", "alice", secret + " 2"));

    // Another connection (a second process, or the state after a crash of
    // this one) sees the last committed record while the store stays open.
    RawDb raw(path, kKey);
    // The data column holds blobs, and SQLite never treats a text value as equal to a blob, hence
    // the CAST. A count of 1 shows that the second write is visible to another connection.
    EXPECT_EQ(1, raw.queryInt("SELECT COUNT(*) FROM Conversations WHERE data = CAST('" + secret +
                              " 2' AS BLOB);"));
    // The journal mode is a text value, so the statement is stepped by hand instead of going
    // through queryInt.
    sqlite3_stmt* mode = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw.handle(), "PRAGMA journal_mode;", -1, &mode, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(mode));
    EXPECT_STREQ("wal", reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)));
    // The statement must be finalized before its connection closes, as SQLite refuses to close a
    // connection that still has one.
    sqlite3_finalize(mode);

    // The log holds the committed pages, encrypted like the database.
    const std::string log = readFile(path + "-wal");
    // Without a non-empty log, the two searches below would pass without proving anything.
    EXPECT_GT(log.size(), 0u);
    EXPECT_EQ(std::string::npos, log.find(secret));
    EXPECT_EQ(std::string::npos, log.find(kKey));
}

TEST(RatchetStoreOpen, EmptyPathIsAPrivateInMemoryDatabase)
{
    auto store = openStore("");
    EXPECT_EQ(101, store->storePreKey(1, "x"));
    auto other = openStore("");
    // The second store sees none of the first one's pre-keys, though both were opened with the
    // same path.
    EXPECT_EQ(0, other->countUnsignedPreKeys());
}

TEST(RatchetStoreOpen, WrongKeyFailsWithOneKeepsTheKeyAndLeavesTheFileAlone)
{
    TestFolder folder;
    const std::string path = folder.file("r.db");
    // The temporary store is destroyed at the end of this statement, so the file is closed and
    // complete before its bytes are read.
    openStore(path)->storePreKey(3, "kept");
    const std::string before = readFile(path);

    SQLiteStoreConv store;
    ASSERT_TRUE(store.setKey(kOtherKey));
    // 1 is SQLite's general error. It differs from the -1 of a store without a key, which is how
    // the third attempt below shows that the key was not dropped.
    EXPECT_EQ(1, store.openStore(path));
    EXPECT_FALSE(store.isReady());
    // The bridge's second attempt runs the format migration first; with the
    // wrong key that fails too, and the key is still held for a third try.
    EXPECT_EQ(1, store.openStore(path, true));
    EXPECT_FALSE(store.isReady());
    EXPECT_EQ(1, store.openStore(path));
    // Compares the whole file byte for byte: three failed opens, one of them with the migrate
    // flag, must not write to it.
    EXPECT_EQ(before, readFile(path));
}

TEST(RatchetStoreOpen, MigrateFlagOnACurrentFileOpensIt)
{
    TestFolder folder;
    const std::string path = folder.file("r.db");
    // The returned store is dropped at once; the call is there to create the file with the current
    // schema and close it.
    openStore(path);
    SQLiteStoreConv store;
    ASSERT_TRUE(store.setKey(kKey));
    EXPECT_EQ(0, store.openStore(path, true)) << store.getLastError();
}

TEST(RatchetStoreOpen, VersionEightIsUpgradedKeepingOtherRows)
{
    TestFolder folder;
    const std::string path = folder.file("r.db");
    {
        auto store = openStore(path);
        store->storePreKey(5, "pre-key");
        store->storeConversation("bob", "dev1", "alice", "ratchet");
    }
    {
        // Turns the current file into one of version 8. SQLite compares table names without regard
        // to case, so the old usedKeyIds can be created only after UsedKeyIds is dropped.
        RawDb raw(path, kKey);
        // The older used-key-id table had another shape.
        ASSERT_EQ(SQLITE_OK, raw.exec("DROP TABLE UsedKeyIds; CREATE TABLE usedKeyIds (keyid INTEGER);"
                                      "INSERT INTO usedKeyIds VALUES (1); PRAGMA user_version = 8;"));
    }
    // The upgrade happens inside this open, without the migrate flag.
    auto store = openStore(path);
    RawDb raw(path, kKey);
    EXPECT_EQ(9, raw.queryInt("PRAGMA user_version;"));
    // The old row is not carried over: the table is made anew, and the insert below shows that it
    // has the shape the store expects.
    EXPECT_EQ(0, raw.queryInt("SELECT COUNT(*) FROM UsedKeyIds;"));
    EXPECT_EQ(101, store->insertUsedKeyId(9));
    std::string data;
    EXPECT_EQ(100, store->loadPreKey(5, data));
    // Pre-keys and conversations lie outside the replaced table and have to come through the
    // upgrade unchanged.
    EXPECT_NE(nullptr, store->loadConversation("bob", "dev1", "alice"));
}

TEST(RatchetStoreOpen, UnknownVersionsAreRefusedAndTheFileKeepsItsContent)
{
    // One version too old to upgrade and one newer than the current 9. Each gets its own folder,
    // so the second does not start from the first one's file.
    for (const int version : {7, 10}) {
        TestFolder folder;
        const std::string path = folder.file("r.db");
        openStore(path)->storePreKey(5, "pre-key");
        {
            RawDb raw(path, kKey);
            raw.exec("PRAGMA user_version = " + std::to_string(version) + ";");
        }
        SQLiteStoreConv store;
        ASSERT_TRUE(store.setKey(kKey));
        EXPECT_EQ(1, store.openStore(path)) << version;
        EXPECT_FALSE(store.isReady());
        RawDb raw(path, kKey);
        // A refused file keeps its version number and its row, so a program that knows that
        // version can still open it.
        EXPECT_EQ(version, raw.queryInt("PRAGMA user_version;"));
        EXPECT_EQ(1, raw.queryInt("SELECT COUNT(*) FROM PreKeys;"));
    }
}

TEST(RatchetStoreOpen, OperationsOnAClosedStoreFailCleanly)
{
    SQLiteStoreConv store;
    int32_t code = 0;
    EXPECT_EQ(nullptr, store.loadConversation("bob", "d", "alice", &code));
    // The failure is passed on through the optional code, since a null pointer alone could also
    // mean that there is no such conversation.
    EXPECT_EQ(SQLITE_MISUSE, code);
    EXPECT_EQ(SQLITE_MISUSE, store.storeConversation("bob", "d", "alice", "x"));
    EXPECT_EQ(SQLITE_MISUSE, store.beginTransaction());
    EXPECT_NE(nullptr, std::strstr(store.getLastError(), "database not open"));
}

TEST(RatchetStoreTransactions, RollbackUndoesAndNestedBeginIsRefused)
{
    auto store = openStore("");
    EXPECT_EQ(101, store->beginTransaction());
    store->storePreKey(1, "a");
    // The refused begin must leave the first transaction open, with its insert still pending, or
    // the rollback below would fail.
    EXPECT_EQ(1, store->beginTransaction());
    EXPECT_NE(nullptr, std::strstr(store->getLastError(), "cannot start a transaction within a transaction"));
    EXPECT_EQ(101, store->rollbackTransaction());
    EXPECT_FALSE(store->containsPreKey(1));

    EXPECT_EQ(101, store->beginTransaction());
    store->storePreKey(2, "b");
    EXPECT_EQ(101, store->commitTransaction());
    EXPECT_TRUE(store->containsPreKey(2));
}

TEST(RatchetStoreTransactions, SavepointRollbackUndoesOnlyItsPart)
{
    auto store = openStore("");
    ASSERT_EQ(101, store->beginTransaction());
    store->storePreKey(1, "outer");
    ASSERT_EQ(101, store->beginSavepoint("inner_1"));
    store->storePreKey(2, "inner");
    // In SQLite, rolling back to a save point undoes the work but leaves the save point in place.
    // It still has to be ended, which is why commitSavepoint follows and succeeds.
    EXPECT_EQ(101, store->rollbackSavepoint("inner_1"));
    EXPECT_EQ(101, store->commitSavepoint("inner_1"));
    ASSERT_EQ(101, store->commitTransaction());
    // Key 1 was written before the save point and is kept by the outer commit; key 2 was written
    // inside it and is gone.
    EXPECT_TRUE(store->containsPreKey(1));
    EXPECT_FALSE(store->containsPreKey(2));
}

TEST(RatchetStoreTransactions, SavepointNamesThatAreNotIdentifiersAreRefused)
{
    auto store = openStore("");
    // A save point name is part of the SQL text and cannot be bound as a parameter, so it is
    // checked before use. The list covers no name, a space, a second statement, a leading digit, a
    // quote and a name of 65 characters.
    for (const std::string& name : std::vector<std::string>{"", "a b", "x; DROP TABLE PreKeys", "1abc", "n'ame", std::string(65, 'a')}) {
        EXPECT_EQ(1, store->beginSavepoint(name)) << name;
    }
    // Writing and reading a pre-key shows that the refused names left both the table and the
    // connection usable.
    store->storePreKey(4, "still there");
    EXPECT_TRUE(store->containsPreKey(4));
}

TEST(RatchetStoreTransactions, FailedConversationStoreLeavesNoTransactionOpen)
{
    TestFolder folder;
    const std::string path = folder.file("r.db");
    auto store = openStore(path);
    {
        RawDb raw(path, kKey);
        // Force the insert to fail: a trigger refuses new conversation rows.
        ASSERT_EQ(SQLITE_OK, raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON Conversations "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    // RAISE(ABORT) undoes the failing statement but leaves the surrounding transaction open, so
    // the store has to end that transaction itself.
    const int32_t code = store->storeConversation("bob", "d", "alice", "x");
    // SQLite's primary error codes lie in this range. It shuts out 0, the 100 and 101 of a
    // successful step, and extended codes, which are larger.
    EXPECT_TRUE(code > 0 && code < 100) << code;
    // With no transaction left open, a new one can begin and a write commits.
    EXPECT_EQ(101, store->beginTransaction());
    EXPECT_EQ(101, store->storePreKey(3, "k"));
    EXPECT_EQ(101, store->commitTransaction());
    RawDb raw(path, kKey);
    // Counted through another connection, which sees committed rows and nothing else.
    EXPECT_EQ(1, raw.queryInt("SELECT COUNT(*) FROM PreKeys;"));
}
