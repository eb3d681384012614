// Start-up over the desktop keyring (gnome-keyring on a private session
// bus): an empty keyring resets the data, a locked one keeps every item.
// A program of its own: libsecret keeps one bus connection per process.

#include <algorithm>
#include <chrono>
#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "framework/Keychain/RESTUserData.h"
#include "app/Shell/StoredValueMigration.h"
#include "platform/SecretServiceKeychain.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"

namespace {

using namespace std::chrono_literals;
using qvlogging::LogLevel;

constexpr const char* kSchema = "org.calvoria.test.app.QZKeychain";

struct Desktop {
    std::unique_ptr<testsupport::DbusSession> bus;
    std::unique_ptr<testsupport::TempDir> home;
    std::unique_ptr<testsupport::GnomeKeyring> keyring;
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

// The bus and the keyring for the whole program, set in this process before
// any keychain use.
class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto bus = testsupport::DbusSession::start();
        ASSERT_TRUE(bus) << bus.error();
        desktop().bus = std::move(bus).value();
        auto home = testsupport::TempDir::create("app-keyring");
        ASSERT_TRUE(home) << home.error();
        desktop().home = std::make_unique<testsupport::TempDir>(std::move(home).value());
        startKeyring();
        desktop().keyring->exportEnvironment();
    }
    void TearDown() override {
        desktop().keyring.reset();
        desktop().bus.reset();
    }
    static void startKeyring() {
        testsupport::GnomeKeyring::Options options;
        options.home = desktop().home->path();
        auto keyring = testsupport::GnomeKeyring::start(*desktop().bus, options);
        ASSERT_TRUE(keyring) << keyring.error();
        desktop().keyring = std::move(keyring).value();
    }
};

const auto* const kKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Every item of our schema with its secret, as secret-tool lists them (lines
// sorted).
std::string keyringItems() {
    testsupport::ChildProcess::Options tool;
    tool.program = "secret-tool";
    tool.args = {"search", "--all", "xdg:schema", kSchema};
    tool.env = desktop().keyring->environment();
    auto finished = testsupport::ChildProcess::run(tool, 20s);
    if (!finished || finished->exitStatus != 0) return "<secret-tool failed>";
    std::vector<std::string> lines;
    std::string text = finished->process->stdoutText() + finished->process->stderrText();
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& line : lines) sorted += line + "\n";
    return sorted;
}

class KeyringStartup : public apptest::ServiceFixture {
protected:
    // A keychain as a new process makes it: its own connection, nothing cached.
    std::shared_ptr<framework::QZKeychain> desktopKeychain() {
        std::shared_ptr<platform::SecretServiceKeychain> secrets;
        for (int attempt = 0; attempt < 50 && !secrets; ++attempt) {
            auto connected = platform::SecretServiceKeychain::connect(kSchema);
            if (connected.ok()) {
                secrets = std::move(connected).value();
            } else {
                std::this_thread::sleep_for(100ms);
            }
        }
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
    ASSERT_TRUE(desktop().keyring->lock()) << desktop().keyring->logTail();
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

