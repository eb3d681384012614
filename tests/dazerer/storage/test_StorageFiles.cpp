// What lands on disk: no plaintext or key bytes in the encrypted files, and
// two processes writing one file keep every row.

#include "StorageTestSupport.h"
#include "dazerer/appRepository/AppRepository.h"
#include "dazerer/storage/RawDataStore.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <set>

using namespace storagetest;

namespace {

const std::string kSecretText = "Meet me at the old mill at 9 -- plaintext marker 7f3a";

bool fileContains(const std::string& path, const std::string& needle)
{
    return readFile(path).find(needle) != std::string::npos;
}

// Runs body in a child process; its return value is the exit code.
pid_t runChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

TEST(StorageFiles, EncryptedFilesHoldNoPlaintextAndNoKeyBytes)
{
    TestFolder folder;
    const std::string ratchetPath = folder.file("ratchet.db");
    const std::string repoPath = folder.file("chat.db");
    {
        duzi::SQLiteStoreConv store;
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(ratchetPath));
        store.storeConversation("bob", "dev1", "alice", kSecretText);
        store.storePreKey(1, kSecretText);
        int64_t sequence = 0;
        store.insertTempMsg(kSecretText, kSecretText, 0, &sequence);
        store.insertMsgTrace("bob", kSecretText, "d", "s", "", false, false);
    }
    {
        duzi::AppRepository* repo = duzi::AppRepository::getStore();
        ASSERT_TRUE(repo->setKey(kKey));
        ASSERT_EQ(0, repo->openStore(repoPath));
        repo->storeConversation("bob", kSecretText);
        repo->insertEvent("bob", "e1", kSecretText, 0);
        repo->insertObject("bob", "e1", "o1", kSecretText);
        delete repo;
    }
    for (const auto& path : {ratchetPath, repoPath}) {
        ASSERT_GT(readFile(path).size(), 0u) << path;
        EXPECT_FALSE(fileContains(path, kSecretText)) << path;
        EXPECT_FALSE(fileContains(path, "plaintext marker")) << path;
        EXPECT_FALSE(fileContains(path, kKey)) << path;
        EXPECT_FALSE(fileContains(path, "SQLite format 3")) << path;
    }
    // The files hold the data: the right key reads it back.
    RawDb raw(repoPath, kKey);
    EXPECT_EQ(1, raw.queryInt("SELECT COUNT(*) FROM events;"));
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// The stores hold secrets: every database
// file and journal is the owner's alone, in a folder only the owner enters,
// whatever the process's umask allows.
TEST(StorageFiles, DatabasesAndJournalsArePrivateToTheOwner)
{
    const mode_t oldMask = ::umask(022);
    TestFolder folder;
    const std::string dir = folder.file("missing/stores");
    // A file of an earlier version, created readable for everybody.
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    ::chmod(folder.file("missing").c_str(), 0700);
    const std::string oldRaw = dir + "/old.db_raw";
    std::ofstream(oldRaw).close();
    ::chmod(oldRaw.c_str(), 0644);
    const std::string freshDir = folder.file("fresh/deeper");
    {
        duzi::SQLiteStoreConv store;
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(freshDir + "/ratchet.db"));
        store.storeConversation("bob", "dev1", "alice", kSecretText);
        duzi::RawDataStore rawStore;
        ASSERT_EQ(0, rawStore.openStore(freshDir + "/ratchet.db_raw"));
        int64_t sequence = 0;
        rawStore.insertReceivedRawData(kSecretText, "", "", &sequence);
        duzi::RawDataStore oldStore;
        ASSERT_EQ(0, oldStore.openStore(oldRaw));
        duzi::AppRepository* repo = duzi::AppRepository::getStore();
        ASSERT_TRUE(repo->setKey(kKey));
        ASSERT_EQ(0, repo->openStore(freshDir + "/chat.db"));
        repo->insertEvent("bob", "e1", kSecretText, 0);

        // While the stores are open their journals exist as well.
        EXPECT_EQ(0700u, modeOf(folder.file("fresh")));
        EXPECT_EQ(0700u, modeOf(freshDir));
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(freshDir)) {
            ++files;
            EXPECT_EQ(0600u, modeOf(entry.path().string())) << entry.path();
        }
        EXPECT_GE(files, 4u);  // three databases and at least one journal
        EXPECT_EQ(0600u, modeOf(oldRaw));
        delete repo;
    }
    ::umask(oldMask);
}

TEST(StorageFiles, TwoProcessesWritingTheSameFilesKeepEveryRow)
{
    constexpr int kRows = 150;
    TestFolder folder;
    const std::string ratchetPath = folder.file("ratchet.db");
    const std::string rawPath = folder.file("ratchet.db_raw");
    const std::string repoPath = folder.file("chat.db");
    {
        duzi::SQLiteStoreConv store;
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, store.openStore(ratchetPath));
        duzi::RawDataStore rawStore;
        ASSERT_EQ(0, rawStore.openStore(rawPath));
        duzi::AppRepository* repo = duzi::AppRepository::getStore();
        ASSERT_TRUE(repo->setKey(kKey));
        ASSERT_EQ(0, repo->openStore(repoPath));
        ASSERT_EQ(101, repo->storeConversation("bob", "conv"));
        delete repo;
    }

    auto writer = [&](int process) {
        return [&, process]() -> int {
            duzi::SQLiteStoreConv store;
            duzi::RawDataStore rawStore;
            duzi::AppRepository* repo = duzi::AppRepository::getStore();
            if (!store.setKey(kKey) || store.openStore(ratchetPath) != 0 || rawStore.openStore(rawPath) != 0 ||
                !repo->setKey(kKey) || repo->openStore(repoPath) != 0) {
                return 2;
            }
            int failures = 0;
            for (int i = 0; i < kRows; ++i) {
                const std::string id = std::string("p").append(std::to_string(process)).append("-").append(std::to_string(i));
                int64_t sequence = 0;
                failures += store.insertTempMsg(id, "", process, &sequence) != 101;
                failures += store.storeConversation(std::string("peer").append(std::to_string(process)), std::to_string(i), "me", id) != 101;
                failures += rawStore.insertReceivedRawData(id, "", "", &sequence) != 101;
                failures += repo->insertEvent("bob", id, id, 0) != 101;
            }
            delete repo;
            return failures == 0 ? 0 : 1;
        };
    };
    const pid_t first = runChild(writer(1));
    const pid_t second = runChild(writer(2));
    EXPECT_EQ(0, waitChild(first));
    EXPECT_EQ(0, waitChild(second));

    RawDb ratchet(ratchetPath, kKey);
    EXPECT_EQ(2 * kRows, ratchet.queryInt("SELECT COUNT(*) FROM TempMsg;"));
    EXPECT_EQ(2 * kRows, ratchet.queryInt("SELECT COUNT(*) FROM Conversations;"));
    RawDb raw(rawPath);
    EXPECT_EQ(2 * kRows, raw.queryInt("SELECT COUNT(*) FROM receivedRaw;"));
    RawDb chat(repoPath, kKey);
    EXPECT_EQ(2 * kRows, chat.queryInt("SELECT COUNT(*) FROM events;"));
    // Event numbers stay unique and gap-free across both writers.
    EXPECT_EQ(2 * kRows, chat.queryInt("SELECT COUNT(DISTINCT msgNumber) FROM events;"));
    EXPECT_EQ(2 * kRows, chat.queryInt("SELECT MAX(msgNumber) FROM events;"));
    EXPECT_EQ(2 * kRows + 1, chat.queryInt("SELECT nextMsgNumber FROM conversations WHERE name='bob';"));
}

namespace {

// A file an earlier build wrote: the SQLCipher settings of its format (none:
// today's) and the schema version it holds.
struct EarlierFile {
    const char* name;
    const char* format;
    int version;
};

constexpr const char* kFormatOne = "PRAGMA old.kdf_iter = 4000; PRAGMA old.cipher_use_hmac = OFF;";
constexpr const char* kFormatTwo = "PRAGMA old.kdf_iter = 4000;";

// Rewrites the store file at path into the earlier file's format and version,
// rows kept.
void makeEarlier(const std::string& path, const EarlierFile& earlier)
{
    const std::string old = path + ".old";
    {
        RawDb current(path, kKey);
        ASSERT_EQ(SQLITE_OK, current.exec("ATTACH DATABASE '" + old + "' AS old KEY '" + kKey + "';" +
                                          earlier.format + "SELECT sqlcipher_export('old');" +
                                          "PRAGMA old.user_version = " + std::to_string(earlier.version) + ";" +
                                          "DETACH DATABASE old;"))
            << sqlite3_errmsg(current.handle());
    }
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::filesystem::rename(old, path);
}

// What the bridges do: a plain open, and the format conversion when that
// failed. The plain open must fail on a file of another format, else its
// rows would be taken for those of a new file.
template <typename Store>
int32_t openAsTheBridgeDoes(Store& store, const std::string& path, const EarlierFile& earlier)
{
    const int32_t plain = store.openStore(path, false);
    if (earlier.format[0] == '\0') {
        return plain;
    }
    EXPECT_TRUE(plain > 0 && plain < 100) << earlier.name << ": " << plain;
    EXPECT_FALSE(store.isReady()) << earlier.name;
    return store.openStore(path, true);
}

} // namespace

// Every file an earlier build may have left opens, keeps its rows and is left
// at this build's format and version.
TEST(StorageFiles, RatchetStoresOfEveryEarlierVersionOpenAndKeepTheirRows)
{
    const EarlierFile earlier[] = {
        {"format 1, version 9", kFormatOne, 9},
        {"format 2, version 8", kFormatTwo, 8},
    };
    for (const EarlierFile& file : earlier) {
        TestFolder folder;
        const std::string path = folder.file("ratchet.db");
        {
            duzi::SQLiteStoreConv store;
            ASSERT_TRUE(store.setKey(kKey));
            ASSERT_EQ(0, store.openStore(path));
            ASSERT_EQ(101, store.storePreKey(5, "pre-key"));
            ASSERT_EQ(101, store.storeConversation("bob", "dev1", "alice", kSecretText));
        }
        if (file.version == 8) {
            // Version 8's used-key-id table had another shape.
            RawDb raw(path, kKey);
            ASSERT_EQ(SQLITE_OK, raw.exec("DROP TABLE UsedKeyIds; CREATE TABLE usedKeyIds (keyid INTEGER);"
                                          "INSERT INTO usedKeyIds VALUES (1); PRAGMA user_version = 8;"));
        }
        makeEarlier(path, file);

        duzi::SQLiteStoreConv store;
        ASSERT_TRUE(store.setKey(kKey));
        ASSERT_EQ(0, openAsTheBridgeDoes(store, path, file)) << file.name << ": " << store.getLastError();
        std::string data;
        EXPECT_EQ(100, store.loadPreKey(5, data)) << file.name;
        EXPECT_EQ("pre-key", data) << file.name;
        auto conversation = store.loadConversation("bob", "dev1", "alice");
        ASSERT_NE(nullptr, conversation) << file.name;
        EXPECT_EQ(kSecretText, *conversation) << file.name;
        EXPECT_EQ(101, store.insertUsedKeyId(9)) << file.name;
        RawDb raw(path, kKey);
        EXPECT_EQ(duzi::SQLiteStoreConv::DB_VERSION, raw.queryInt("PRAGMA user_version;")) << file.name;
    }
}

TEST(StorageFiles, ChatRepositoriesOfEveryEarlierFormatOpenAndKeepTheirRows)
{
    const EarlierFile earlier[] = {
        {"format 1", kFormatOne, 1},
        {"format 2", kFormatTwo, 1},
    };
    for (const EarlierFile& file : earlier) {
        TestFolder folder;
        const std::string path = folder.file("chat.db");
        {
            duzi::AppRepository* repo = duzi::AppRepository::getStore();
            ASSERT_TRUE(repo->setKey(kKey));
            ASSERT_EQ(0, repo->openStore(path));
            ASSERT_EQ(101, repo->storeConversation("bob", "conv"));
            ASSERT_EQ(101, repo->insertEvent("bob", "e1", kSecretText, 0));
            delete repo;
        }
        makeEarlier(path, file);

        duzi::AppRepository* repo = duzi::AppRepository::getStore();
        ASSERT_TRUE(repo->setKey(kKey));
        EXPECT_EQ(0, openAsTheBridgeDoes(*repo, path, file)) << file.name << ": " << repo->getLastError();
        std::string event;
        int32_t number = 0;
        EXPECT_EQ(100, repo->loadEvent("bob", "e1", event, number)) << file.name;
        EXPECT_EQ(kSecretText, event) << file.name;
        EXPECT_EQ(1, number) << file.name;
        // The foreign keys hold in the converted file too.
        EXPECT_EQ(19, repo->insertEvent("nobody", "e2", "x", 0)) << file.name;
        delete repo;
        RawDb raw(path, kKey);
        EXPECT_EQ(duzi::AppRepository::DB_VERSION, raw.queryInt("PRAGMA user_version;")) << file.name;
    }
}

// The program keeps its stores open for its whole run: a connection that has
// read its schema and a few rows holds those pages, not a block of cache
// taken at its first read.
TEST(StorageFiles, AnOpenStoreHoldsOnlyThePagesItRead)
{
    TestFolder folder;
    const auto heapInUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    {
        // The first open loads the library and its cipher: not counted.
        duzi::SQLiteStoreConv warm;
        ASSERT_TRUE(warm.setKey(kKey));
        ASSERT_EQ(0, warm.openStore(folder.file("warm.db")));
    }
    std::vector<std::unique_ptr<duzi::SQLiteStoreConv>> stores;
    const long long before = heapInUse();
    for (int i = 0; i < 4; ++i) {
        auto store = std::make_unique<duzi::SQLiteStoreConv>();
        ASSERT_TRUE(store->setKey(kKey));
        ASSERT_EQ(0, store->openStore(folder.file("ratchet" + std::to_string(i) + ".db")));
        store->storeConversation("bob", "dev1", "alice", kSecretText);
        const auto loaded = store->loadConversation("bob", "dev1", "alice");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(kSecretText, *loaded);
        stores.push_back(std::move(store));
    }
    const long long perStore = (heapInUse() - before) / 4;
    EXPECT_LT(perStore, 96 * 1024) << "bytes held by each open store";
}
