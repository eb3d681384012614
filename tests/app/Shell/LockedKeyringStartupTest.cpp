// Start-up over the desktop keyring (gnome-keyring on a private session
// bus): an empty keyring resets the data, a locked one keeps every item.
// A program of its own: libsecret keeps one bus connection per process.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "framework/Keychain/RESTUserData.h"
#include "KeyringDesktop.h"
#include "app/Service/LogoutService.h"
#include "app/Shell/StoredValueMigration.h"
#include "platform/SecretServiceKeychain.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"

namespace {

using namespace std::chrono_literals;
using qvlogging::LogLevel;

using apptest::desktop;
using apptest::keyringItems;
using apptest::KeyringEnvironment;

const auto* const kKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

class KeyringStartup : public apptest::ServiceFixture {
protected:
    // A keychain as a new process makes it: its own connection, nothing cached.
    std::shared_ptr<framework::QZKeychain> desktopKeychain() {
        auto secrets = apptest::connectSecretService();
        EXPECT_TRUE(secrets) << "no Secret Service on the private bus";
        if (!secrets) return nullptr;
        return makeKeychain(secrets);
    }
};

// "--delete-all-user-data" empties the standard defaults and our keychain
// schema; another program's secret in the same keyring stays. First: the
// test after it restarts the keyring daemon under this process.
TEST_F(KeyringStartup, DataWipeKeepsOtherProgramsSecrets) {
    keychain = desktopKeychain();
    ASSERT_TRUE(keychain);
    auto other = platform::SecretServiceKeychain::connect("org.example.other.Program");
    ASSERT_TRUE(other.ok());
    auto otherStore = std::move(other).value();
    ASSERT_TRUE(otherStore->write("their-account", "their-group", "their secret").ok());
    ASSERT_TRUE(keychain->setUserPassword("secret pw").ok());
    ASSERT_TRUE(preferences->set("someSetting", std::string("x")).ok());

    app::StoredValueMigration migration(preferences, *settings, logger,
                                        [this] { keychain->resetAppData(preferences); });
    migration.deleteAllUserDataIfRequested({"Calvoria", "--delete-all-user-data"});
    migration.initializeFirstLaunchFlag();

    EXPECT_EQ(keyringItems().find("QZKeychainuserPassword"), std::string::npos) << keyringItems();
    const auto theirs = otherStore->read("their-account", "their-group");
    ASSERT_TRUE(theirs.ok()) << theirs.message;
    EXPECT_EQ(theirs.data, "their secret");
    const auto left = preferences->dictionaryRepresentation();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(preferences->boolean("kFirstLaunch"), false);
}

// A logout while the keyring is locked: the keyring refuses the deletes,
// yet the next start is logged out, and the unlock deletes the old login.
TEST_F(KeyringStartup, ALogoutWhileLockedStaysDoneAtTheNextStartAndTheUnlockDeletesTheLogin) {
    // The keychain's store reports the unlock as the program's does.
    auto watched = [this] {
        auto secrets = apptest::connectSecretService();
        EXPECT_TRUE(secrets) << "no Secret Service on the private bus";
        if (!secrets) return std::shared_ptr<framework::QZKeychain>();
        auto target = std::make_shared<std::weak_ptr<framework::QZKeychain>>();
        secrets->watchForUnlock([target] {
            if (auto made = target->lock()) made->storeUnlocked();
        });
        auto made = makeKeychain(secrets);
        *target = made;
        return made;
    };
    keychain = watched();
    ASSERT_TRUE(keychain);
    ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(
                                                 "pbx.example:8443", apptest::validStoredToken()))
                    .ok());
    ASSERT_TRUE(keychain->setUserPassword("secret pw").ok());
    {
        auto service = app::QVServiceManager::create(environment());
        ASSERT_TRUE(service->restControllerManager()) << "the stored login was not taken";
        {
            const auto locked = desktop().keyring->lock();
            ASSERT_TRUE(locked.ok()) << locked.error();
        }
        app::LogoutService::Options options;
        options.service = [service] { return service; };
        options.removeDazErerDBs = [](const std::optional<std::string>&, bool, bool) {};
        app::LogoutService logout(options);
        bool done = false;
        logout.logoutAndResetValues(false, std::nullopt, false, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(service->restControllerManager());
    }
    EXPECT_TRUE(capture->has(LogLevel::error, "Could not delete item RESTUserData (unavailable) the keyring is locked"));
    EXPECT_NE(keyringItems().find("QZKeychainRESTUserData"), std::string::npos) << "the locked keyring kept it";

    // The next start, the keyring still locked: logged out.
    keychain = watched();
    ASSERT_TRUE(keychain);
    {
        auto service = app::QVServiceManager::create(environment());
        EXPECT_FALSE(service->restControllerManager()) << "the logged-out login came back";
        EXPECT_FALSE(service->loggedIn());

        // The user unlocks the keyring: the login the logout meant to
        // delete goes, and nothing logs in.
        {
            const auto unlocked = desktop().keyring->unlock();
            ASSERT_TRUE(unlocked.ok()) << unlocked.error();
        }
        EXPECT_TRUE(waitFor([] { return keyringItems().find("QZKeychainRESTUserData") == std::string::npos; }))
            << keyringItems();
        EXPECT_EQ(keyringItems().find("QZKeychainuserPassword"), std::string::npos) << keyringItems();
        loop->advance(1s);
        EXPECT_FALSE(service->restControllerManager());
    }
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "keychain-refused-deletes"));
    EXPECT_EQ(capture->count("keychain items a logout could not delete before"), 1);
    keychain.reset();
    auto cleanup = apptest::connectSecretService();
    ASSERT_TRUE(cleanup);
    ASSERT_TRUE(cleanup->removeAll().ok());
}

TEST_F(KeyringStartup, EmptyKeyringResetsAndALockedOneKeepsEveryItem) {
    // An empty, open keyring is a first launch.
    keychain = desktopKeychain();
    ASSERT_TRUE(keychain);
    ASSERT_TRUE(preferences->set("someSetting", std::string("x")).ok());
    {
        auto service = app::QVServiceManager::create(environment());
        EXPECT_TRUE(capture->has(LogLevel::error, "No OAuth Refresh Token for RestManager Fallback to RPC oauth get."));
        EXPECT_EQ(capture->count("No Session Available. "), 1);
        EXPECT_TRUE(preferences->dictionaryRepresentation().empty());
    }

    // A login is stored, then the keyring is locked before the next start.
    ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(
                                                 "pbx.example:8443", apptest::validStoredToken()))
                    .ok());
    ASSERT_TRUE(keychain->setImDataBaseKey(framework::QZKeychain::Bytes(32, 7)).ok());
    ASSERT_TRUE(keychain->setUserPassword("secret pw").ok());
    ASSERT_TRUE(preferences->set("someSetting", std::string("y")).ok());
    const auto itemsBefore = keyringItems();
    for (const char* item : {"QZKeychainRESTUserData", "QZKeychainIMDataBaseKey", "QZKeychainuserPassword"}) {
        EXPECT_NE(itemsBefore.find(std::string("attribute.account = ") + item), std::string::npos) << itemsBefore;
    }
    {
        const auto locked = desktop().keyring->lock();
        ASSERT_TRUE(locked.ok()) << locked.error();
    }
    const auto linesBefore = capture->lines().size();

    keychain = desktopKeychain();
    ASSERT_TRUE(keychain);
    {
        auto service = app::QVServiceManager::create(environment());
        EXPECT_EQ(service->restControllerManager(), nullptr);
        EXPECT_EQ(service->dndPushPanager().restControllerManager(), nullptr);
        loop->advance(10s);
        EXPECT_TRUE(logSender->reports.empty());
    }
    const auto lines = capture->lines();
    int unreadable = 0;
    for (std::size_t i = linesBefore; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].second.find("No Session Available"), std::string::npos);
        unreadable += lines[i].first == LogLevel::error && lines[i].second.find("Keychain not readable") == 0;
    }
    EXPECT_EQ(unreadable, 1);
    EXPECT_EQ(preferences->string("someSetting"), std::optional<std::string>("y"));

    // The keyring opened again (a new daemon on the same files): every item
    // is there unchanged, seen from outside (this process's connection
    // stays with the daemon it first met).
    desktop().keyring.reset();
    KeyringEnvironment::startKeyring();
    EXPECT_EQ(keyringItems(), itemsBefore);
}

}  // namespace

