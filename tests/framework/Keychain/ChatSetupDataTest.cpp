/*
 * Checks how the keychain turns an account, a database key and file paths into the setup record
 * for the chat library, and which result kind comes back when a part is missing. The fixture
 * points the app group and documents folders at a temporary folder through environment variables.
 * Tests then place database files, call imSetupData with its reset and generate flags, and compare
 * the result with the store, the disk and the log. The last test covers moving, naming and
 * deleting the database files directly.
 */
#include "KeychainTestSupport.h"

#include <framework/Keychain/IMUserData.h>
#include <framework/Models/ChatDatabasePaths.h>

#include <QVLogging/VerbosityLevel.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using framework::QZKeychain;
using Case = framework::SetupDataLoadingResult::Case;
using keychaintest::KeychainFixture;

struct ChatSetup : KeychainFixture {
    keychaintest::TempFolder folder;
    bool chatDisabled = false;
    // The lambda captures the fixture, not the value, so a test can change chatDisabled later and
    // the next call sees it.
    framework::ChatStartSettings settings{[this] { return chatDisabled; },
                                          [] { return qvlogging::VerbosityLevel::info; }};
    framework::IMUserData account{"xmpp.example", "user7", "pw"};

    void SetUp() override {
        // This override replaces the base SetUp, which has to be called here for the base fixture
        // to be prepared.
        KeychainFixture::SetUp();
        ::setenv("CALVORIA_APP_GROUP_DIR", (folder.path() / "groups").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (folder.path() / "Documents").c_str(), 1);
    }
    // Environment variables belong to the process and outlive the fixture, so later tests would
    // still see this folder if they stayed set.
    void TearDown() override {
        ::unsetenv("CALVORIA_APP_GROUP_DIR");
        ::unsetenv("XDG_DOCUMENTS_DIR");
    }
    fs::path container() const { return folder.path() / "groups" / framework::Davirazizu::config().appgroup(); }
    // Only the user name enters the file name, not the host, which gives chatlib-user7.db for the
    // account above.
    fs::path dbFile() const { return container() / "chatlib" / "chatlib-user7.db"; }
    fs::path repositoryFile() const { return container() / "repository" / "repository-user7.db"; }
    static void touch(const fs::path& file) {
        // An ofstream does not create missing folders; without this step the write would fail
        // silently and no file would appear.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "db";
    }
};

TEST_F(ChatSetup, BuildsTheRecordFromAccountKeyAndPaths) {
    ASSERT_TRUE(keychain->setImDataBaseKey(QZKeychain::Bytes(32, 1)).ok());
    touch(dbFile());
    touch(repositoryFile());
    // Reset and generate are both allowed, yet neither acts because a key is already stored. The
    // flags matter only when the key is missing.
    auto result = keychain->imSetupData(account, true, true, settings);
    ASSERT_EQ(result.kind(), Case::success);
    const auto& data = *result.setupData();
    EXPECT_EQ(data.userId, "user7@xmpp.example");
    EXPECT_EQ(data.userPassword, "pw");
    EXPECT_EQ(data.dbName, dbFile().string());
    EXPECT_EQ(data.respositoryPath, repositoryFile().string());
    EXPECT_EQ(data.dbPassPhrase, QZKeychain::Bytes(32, 1));
    EXPECT_EQ(data.serverName, "xmpp.example");
    // The account is built without a port, so this value comes from the code under test.
    EXPECT_EQ(data.port, 5222);
    EXPECT_EQ(data.dbLockPath, (container() / "lock").string());
    EXPECT_EQ(data.dbLockFileName, "DB-Lock.lock");
    EXPECT_EQ(data.loglevel, qvlogging::ChatLibLogLevel::info);
    // A stored key: no file was tested or touched.
    EXPECT_TRUE(fs::exists(dbFile()));
    EXPECT_TRUE(fs::exists(repositoryFile()));
}

TEST_F(ChatSetup, MissingKeyCases) {
    struct Row {
        const char* name;
        bool dbFile, repoFile, reset, generate, disabled, unavailable;
        Case expected;
        bool keyStored, dbFileAfter, repoFileAfter;
        const char* logged;
    };
    // Without generate, a missing key ends the call at once. With generate but no reset, a
    // leftover file blocks the new key and stays on disk; with reset, both files go and a key is
    // stored. A disabled chat still leaves a new key in the store. An unavailable keychain is not
    // taken for a missing key, so the files survive even with reset allowed.
    const Row rows[] = {
        {"no generation", false, false, true, false, false, false, Case::missingDBKey, false, false, false, nullptr},
        {"repository left", false, true, false, true, false, false, Case::missingDBKeyExistingRepositoryies, false,
         false, true, "Repository path exists but no key in database"},
        {"database left", true, true, false, true, false, false, Case::missingDBKeyExistingRepositoryies, false, true,
         true, "DB Path exits but no Key in Database"},
        {"reset and generate", true, true, true, true, false, false, Case::success, true, false, false,
         "Will now generate a new DB Key and Persist in Keychain."},
        {"chat disabled", false, false, false, true, true, false, Case::chatDisabled, true, false, false, nullptr},
        {"keychain unavailable", true, true, true, true, false, true, Case::keychainUnavailable, false, true, true,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(container());
        store->setFailure(std::nullopt);
        store->removeAll();
        // The keychain caches values, so emptying the store is not enough: a reused instance could
        // still answer with the key of an earlier row.
        QZKeychain fresh(options());
        if (row.dbFile) touch(dbFile());
        if (row.repoFile) touch(repositoryFile());
        chatDisabled = row.disabled;
        // Set last, so that the failure covers the call under test; it is lifted again before the
        // store is inspected.
        if (row.unavailable) store->setFailure(platform::KeychainStatus::unavailable);

        auto result = fresh.imSetupData(account, row.reset, row.generate, settings);
        EXPECT_EQ(result.kind(), row.expected);
        EXPECT_EQ(result.setupData().has_value(), row.expected == Case::success);
        store->setFailure(std::nullopt);
        auto key = store->item("QZKeychainIMDataBaseKey", group());
        EXPECT_EQ(key.has_value(), row.keyStored);
        // The chat-disabled row stores a key but returns no record, so a key alone does not permit
        // reading setupData.
        if (key && row.expected == Case::success) {
            EXPECT_EQ(result.setupData()->dbPassPhrase.size(), 32u);
            EXPECT_EQ(fresh.loadItemFromKeychain<QZKeychain::Bytes>(framework::QZKeychainKey::imDataBaseKey).value,
                      result.setupData()->dbPassPhrase);
        }
        EXPECT_EQ(fs::exists(dbFile()), row.dbFileAfter);
        EXPECT_EQ(fs::exists(repositoryFile()), row.repoFileAfter);
        // Captured lines pile up over the rows, so each expected text differs from those of
        // earlier rows. A null entry makes no claim about the log.
        if (row.logged) {
            EXPECT_TRUE(capture->anyContains(row.logged));
        }
    }
    // Removal messages with reset allowed; nothing of the key is logged.
    EXPECT_TRUE(capture->anyContains("DB Path exits but no Key in Database. Will try to Delete DBPath"));
    EXPECT_TRUE(capture->anyContains("Repository path exists but no key in database. Will try to Delete DBPath"));
}

TEST_F(ChatSetup, ANewKeyIsUsedOnlyWhenItIsStored) {
    // A failing random source: nothing stored, nothing handed on.
    auto o = options();
    o.randomBytes = [](std::size_t) -> platform::Result<QZKeychain::Bytes> { return platform::Error{5, "EIO"}; };
    QZKeychain noRandom(o);
    // A failed random source gives the same result kind as a keychain that cannot be used, so the
    // caller cannot tell the two apart.
    EXPECT_EQ(noRandom.imSetupData(account, false, true, settings).kind(), Case::keychainUnavailable);
    EXPECT_EQ(store->item("QZKeychainIMDataBaseKey", group()), std::nullopt);

    // Reads work but the write fails: the key is not used and not cached.
    store->setWriteFailure(platform::KeychainStatus::failed);
    EXPECT_EQ(keychain->imSetupData(account, false, true, settings).kind(), Case::keychainUnavailable);
    store->setWriteFailure(std::nullopt);
    // Cache updates run on a queue. Draining it first ensures that a wrongly cached key would be
    // visible to the next read.
    keychain->drainCacheQueue();
    EXPECT_EQ(keychain->imDataBaseKey(), std::nullopt);
    EXPECT_FALSE(fs::exists(dbFile()));
}

TEST_F(ChatSetup, StoredAccountIsNeededForTheShortForm) {
    EXPECT_EQ(keychain->imSetupData(true, settings).kind(), Case::missingUserData);
    ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("", "user7", "pw")).ok());
    // The short form treats a stored account with an empty host as missing. The explicit form
    // below accepts the same account and builds user7@ with an empty server name.
    EXPECT_EQ(keychain->imSetupData(true, settings).kind(), Case::missingUserData);

    // The explicit call may not generate a key, so one must be stored for it to reach success.
    ASSERT_TRUE(keychain->setImDataBaseKey(QZKeychain::Bytes(32, 2)).ok());
    auto explicitForm = keychain->imSetupData(framework::IMUserData("", "user7", "pw"), false, false, settings);
    ASSERT_EQ(explicitForm.kind(), Case::success);
    EXPECT_EQ(explicitForm.setupData()->userId, "user7@");
    EXPECT_EQ(explicitForm.setupData()->serverName, "");
}

TEST_F(ChatSetup, DatabasePathsMoveOldFoldersAndStayInsideTheContainer) {
    touch(folder.path() / "Documents" / "chatlib" / "chatlib-old.db");
    // Asking for the path also moves the old documents folder into the container, as the next two
    // checks show. No user name gives defaultUser, whereas an empty one is used as it is and gives
    // repository-.db.
    EXPECT_EQ(framework::ChatDatabasePaths::chatLibDBPath(std::nullopt),
              (container() / "chatlib" / "chatlib-defaultUser.db").string());
    EXPECT_TRUE(fs::exists(container() / "chatlib" / "chatlib-old.db"));
    EXPECT_FALSE(fs::exists(folder.path() / "Documents" / "chatlib"));
    EXPECT_EQ(framework::ChatDatabasePaths::appRepositoryDBPath(std::string("")),
              (container() / "repository" / "repository-.db").string());
    // A name with a slash cannot leave the folder.
    EXPECT_EQ(framework::ChatDatabasePaths::chatLibDBPath(std::string("../../x")),
              (container() / "chatlib" / "chatlib-..%2F..%2Fx.db").string());

    touch(dbFile());
    touch(fs::path(dbFile().string() + "_raw"));
    touch(repositoryFile());
    // With true and false, the chat database goes together with its _raw companion, and the
    // repository file of the same user stays.
    framework::ChatDatabasePaths::removeDazErerDBs(std::string("user7"), true, false);
    EXPECT_FALSE(fs::exists(dbFile()));
    EXPECT_FALSE(fs::exists(dbFile().string() + "_raw"));
    EXPECT_TRUE(fs::exists(repositoryFile()));
    // Whole folders go here, including chatlib-old.db, which was moved in above and belongs to
    // another name.
    framework::ChatDatabasePaths::removeAllDatabases();
    EXPECT_FALSE(fs::exists(container() / "repository"));
    EXPECT_FALSE(fs::exists(container() / "chatlib"));
}

}  // namespace
