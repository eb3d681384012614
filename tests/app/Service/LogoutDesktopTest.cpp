// The onboarding's local reset on the desktop: the keyring (gnome-keyring on
// a private session bus) keeps only what the reset keeps and another
// program's item, and the chat databases in the application-group folder go
// or stay by the flag. A program of its own: one keyring per process.

#include <cstdlib>
#include <fstream>

#include "KeyringDesktop.h"
#include "PbxServer.h"
#include "RecordingSIPLink.h"
#include "ServiceTestSupport.h"
#include "app/Service/LogoutService.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/QVCacheManager.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "platform/Paths.h"

namespace {

// The keyring, and the application-group folder in a temporary folder of
// its own, both before any keychain or path use.
class LogoutDesktopEnvironment : public apptest::KeyringEnvironment {
public:
    // The folder comes first because KeyringEnvironment::SetUp() already runs with the variable in
    // place. A failed assertion returns from this method only, so without a folder neither the
    // variable nor the keyring is set up.
    void SetUp() override {
        auto group = testsupport::TempDir::create("app-group");
        ASSERT_TRUE(group) << group.error();
        groupDir = std::make_unique<testsupport::TempDir>(std::move(group).value());
        ::setenv(platform::kAppGroupDirEnv, groupDir->path().c_str(), 1);
        KeyringEnvironment::SetUp();
    }
    // Undoes the set-up in reverse. The folder object itself lives on until GoogleTest deletes the
    // environment, so it is still there while the keyring is shut down.
    void TearDown() override {
        KeyringEnvironment::TearDown();
        ::unsetenv(platform::kAppGroupDirEnv);
    }
    std::unique_ptr<testsupport::TempDir> groupDir;
};

// Initialising a namespace constant registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kLogoutEnvironment = ::testing::AddGlobalTestEnvironment(new LogoutDesktopEnvironment);

// An empty path counts as no database, so the test that expects the files to stay fails when a
// path could not be worked out.
bool databaseExists(const std::string& path) { return !path.empty() && std::filesystem::exists(path); }

class LogoutDesktop : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        auto secrets = apptest::connectSecretService();
        ASSERT_TRUE(secrets) << "no Secret Service on the private bus";
        keychain = makeKeychain(secrets);
        framework::QVCacheManager::Options cache;
        // The lambda holds its own copy of the path, so it stays usable independently of the
        // fixture's folder member.
        cache.container = [dir = folder->path()]() -> std::optional<std::filesystem::path> { return dir / "lists"; };
        cacheManager = std::make_shared<framework::QVCacheManager>(cache);
        framework::ContactMappingService::Options indexOptions;
        indexOptions.container = cache.container;
        indexOptions.cachesFolder = folder->path() / "caches";
        // A raw pointer: the index must go before the cache manager does. TearDown resets it
        // explicitly, and the member order gives the same result.
        indexOptions.cacheManager = cacheManager.get();
        index = std::make_unique<framework::ContactMappingService>(*keychain, indexOptions);
    }
    // The service goes first because its environment holds a raw pointer to the index. The index
    // follows while the keychain and the cache manager it was built on still exist.
    void TearDown() override {
        service.reset();
        index.reset();
        ServiceFixture::TearDown();
    }
    // A stored login with chat, the database key, a password, the chat
    // databases of "ann" and another program's item.
    void storeEverything() {
        ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(
                                                     "pbx.example:8443", apptest::validStoredToken()))
                        .ok());
        ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("chat.example", "ann", "chatpw")).ok());
        ASSERT_TRUE(keychain->setImDataBaseKey(framework::QZKeychain::Bytes(32, 7)).ok());
        ASSERT_TRUE(keychain->setUserPassword(std::string("secret pw")).ok());
        testsupport::ChildProcess::Options other;
        other.program = "sh";
        // This item uses the same account name as the app's own password item and differs in the
        // program attribute. A reset that deleted by account alone would take it too. printf adds
        // no newline, so the stored secret is exactly "other-secret".
        other.args = {"-c", "printf other-secret | secret-tool store --label=other account QZKeychainuserPassword "
                            "program other"};
        // The environment of the private bus makes secret-tool talk to the test's keyring and not
        // to that of the user running the tests.
        other.env = apptest::desktop().keyring->environment();
        auto stored = testsupport::ChildProcess::run(other, std::chrono::seconds(20));
        ASSERT_TRUE(stored.ok());
        ASSERT_EQ(stored.value().exitStatus, 0);
        for (const auto& path : databases()) {
            // An output stream creates a file but no folders, so the parents must exist first. The
            // temporary stream closes at the end of its statement, which leaves the file written
            // before the service starts.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path) << "db";
        }
        auto env = environment();
        env.cacheManager = cacheManager;
        env.contactIndex = index.get();
        env.sipLink = sipLink;
        // Created last, so that the service comes up with the login, the index and the database
        // files already in place.
        service = app::QVServiceManager::create(env);
    }
    // Two databases, each with a "_raw" companion, give the four paths that both tests check.
    std::vector<std::string> databases() {
        const auto chatLib = framework::ChatDatabasePaths::chatLibDBPath(std::string("ann"));
        const auto repository = framework::ChatDatabasePaths::appRepositoryDBPath(std::string("ann"));
        return {chatLib, chatLib + "_raw", repository, repository + "_raw"};
    }
    // Runs the reset to its completion, then moves the fake clock on by the second after which
    // didLogout turns true. The LogoutService is local, so both have to happen before this method
    // returns.
    void localReset(bool deleteMessageDB) {
        app::LogoutService::Options options;
        options.service = [s = service] { return s; };
        app::LogoutService logout(options);
        bool done = false;
        logout.logoutAndResetValues(deleteMessageDB, std::string("ann"), false, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        loop->advance(std::chrono::seconds(1));
        EXPECT_TRUE(logout.didLogout());
    }
    std::string otherProgramsItem() {
        testsupport::ChildProcess::Options tool;
        tool.program = "secret-tool";
        tool.args = {"lookup", "account", "QZKeychainuserPassword", "program", "other"};
        tool.env = apptest::desktop().keyring->environment();
        auto finished = testsupport::ChildProcess::run(tool, std::chrono::seconds(20));
        // A run that fails yields a marker text, which cannot equal the expected secret and shows
        // the cause in the test output.
        return finished ? finished->process->stdoutText() : "<secret-tool failed>";
    }

    std::shared_ptr<framework::QVCacheManager> cacheManager;
    std::unique_ptr<framework::ContactMappingService> index;
    std::shared_ptr<apptest::RecordingSIPLink> sipLink = std::make_shared<apptest::RecordingSIPLink>();
    std::shared_ptr<app::QVServiceManager> service;
};

TEST_F(LogoutDesktop, ResetKeepsTheDatabaseKeyTheMigrationFlagAndForeignItems) {
    storeEverything();
    localReset(false);
    const auto items = apptest::keyringItems();
    EXPECT_NE(items.find("attribute.account = QZKeychainIMDataBaseKey"), std::string::npos) << items;
    EXPECT_EQ(items.find("QZKeychainRESTUserData"), std::string::npos) << items;
    EXPECT_EQ(items.find("QZKeychainIMUserData"), std::string::npos) << items;
    // The foreign item has this account name as well, so the check holds only because the listing
    // leaves other programs' items out. The next line looks that item up by its own attributes.
    EXPECT_EQ(items.find("QZKeychainuserPassword"), std::string::npos) << items;
    EXPECT_EQ(otherProgramsItem(), "other-secret");
    // A second keychain on a new connection has no memory of the old login, so its answers show
    // what the keyring really holds.
    auto fresh = makeKeychain(apptest::connectSecretService());
    EXPECT_TRUE(fresh->keychainMigrationCompleted());
    EXPECT_FALSE(fresh->restUserData(true));
    for (const auto& path : databases()) EXPECT_TRUE(databaseExists(path)) << path << " stays without the flag";
}

TEST_F(LogoutDesktop, WithTheFlagTheChatDatabasesGo) {
    storeEverything();
    localReset(true);
    // storeEverything() wrote all four files, so a missing one was removed by the reset.
    for (const auto& path : databases()) EXPECT_FALSE(databaseExists(path)) << path;
    // Only a lower bound: withdrawing the accounts more than once during the reset is accepted.
    EXPECT_GE(sipLink->removals.load(), 1) << "the SIP accounts are withdrawn locally";
}

}  // namespace
