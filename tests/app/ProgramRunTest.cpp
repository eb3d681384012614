// The program as a test driver runs it: app::run in a child process with a
// private home, runtime and data folders, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "PbxServer.h"
#include "app/Shell/AppRun.h"
#include "app/Shell/RestTrustSetting.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "app/Shell/DeviceIdentifier.h"
#include "testsupport/TempDir.h"
#include "testsupport/XvfbServer.h"

namespace {

using namespace std::chrono_literals;

// Whether some log file of the home holds `text`.
bool programLogsHold(const std::filesystem::path& root, const std::string& text) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->path().string().find("log") == std::string::npos) continue;
        std::ifstream in(it->path());
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos) return true;
    }
    return false;
}

class ProgramRun : public testing::Test {
protected:
    void SetUp() override {
        auto made = testsupport::TempDir::create("program");
        ASSERT_TRUE(made);
        home.emplace(std::move(*made));
        std::filesystem::create_directories(home->path() / "run");
        std::filesystem::permissions(home->path() / "run", std::filesystem::perms::owner_all);
    }

    // In a child: no display, session bus or group-folder override, and
    // the private folders.
    void usePrivateFolders() {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "CALVORIA_APP_GROUP_DIR"})
            ::unsetenv(name);
        const auto root = home->path().string();
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    }

    // Starts app::run in a child with the private folders; `display` adds
    // QT_QPA_PLATFORM=offscreen.
    pid_t start(bool display, std::vector<std::string> extra = {}, std::optional<std::string> xDisplay = std::nullopt) {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        usePrivateFolders();
        if (display) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (xDisplay) ::setenv("DISPLAY", xDisplay->c_str(), 1);
        for (const auto& [name, value] : childEnvironment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> args{"Calvoria"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::_exit(app::run(static_cast<int>(args.size()), argv.data()));
    }

    static std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path standardFile() { return home->path() / "data/Calvoria/Preferences/standard.json"; }

    // Waits until the launch sequence has stored "startupDate".
    bool waitStarted(pid_t pid) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (read(standardFile()).find("startupDate") != std::string::npos) return true;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Runs `seed` in a child with the private folders, as the program sees
    // them; true when it returned true.
    bool seedHome(const std::function<bool()>& seed) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            usePrivateFolders();
            ::_exit(seed() ? 0 : 1);
        }
        const auto code = waitExit(pid, 20s);
        return code && *code == 0;
    }

    // Whether a log file of the home holds `text` within 10 s.
    bool eventuallyLogged(const std::string& text) {
        for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(50ms))
            if (programLogsHold(home->path(), text)) return true;
        return false;
    }

    // The program's log tail, when the test failed so far.
    void showLogTailOnFailure() {
        if (!HasFailure()) return;
        const auto log = read(home->path() / ".local/state/calvoria/logs/default.app.log");
        std::cerr << log.substr(log.size() > 8000 ? log.size() - 8000 : 0) << "\n";
    }

    // SIGTERM ends the program with status 0 within 15 s.
    void terminateWithZero(pid_t pid) {
        ::kill(pid, SIGTERM);
        const auto code = waitExit(pid, 15s);
        if (!code) stop(pid);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }

    std::optional<testsupport::TempDir> home;
    std::map<std::string, std::string> childEnvironment;
};

TEST_F(ProgramRun, WithoutADisplayItSaysSoAndFails) {
    const auto pid = start(false);
    const auto code = waitExit(pid, 10s);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
}

TEST_F(ProgramRun, StartsOffscreenAndEndsWithZeroOnSIGTERM) {
    // Started from the desktop entry's do-not-disturb action.
    const auto pid = start(true, {"--shortcut=enableDND"});
    ASSERT_TRUE(waitStarted(pid));
    // No remote-notification service on a desktop: the failure callback's line.
    EXPECT_TRUE(eventuallyLogged("didRegsitererror no remote-notification service on this desktop"));
    // The launch's shortcut item reaches the main window, which switches
    // do-not-disturb on.
    const auto groupFile = home->path() / "data/group.org.calvoria.desktop/Preferences/group.org.calvoria.desktop.json";
    bool dnd = false;
    for (int i = 0; i < 200 && !dnd; ++i, std::this_thread::sleep_for(50ms))
        dnd = read(groupFile).find("dndModeOpt") != std::string::npos;
    EXPECT_TRUE(dnd);
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    if (!code) stop(pid);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // Written before quit, there for the next start.
    if (app::deviceIdentifierHash()) {
        EXPECT_NE(read(groupFile).find("identifierForVendorAndApp"), std::string::npos);
    }
}

TEST_F(ProgramRun, ASecondStartHandsOverAndAKilledFirstIsReplaced) {
    const auto first = start(true);
    ASSERT_TRUE(waitStarted(first));
    const auto second = start(true, {"tel:123"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    EXPECT_FALSE(waitExit(first, 200ms)) << "the first start must keep running";

    stop(first);  // SIGKILL leaves its socket behind
    std::filesystem::remove(standardFile());
    const auto third = start(true);
    EXPECT_TRUE(waitStarted(third));
    EXPECT_FALSE(waitExit(third, 300ms)) << "the new start must take over";
    ::kill(third, SIGTERM);
    const auto code = waitExit(third, 15s);
    if (!code) stop(third);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(ProgramRun, CallLinksOfASecondStartAndOfAColdStartBecomeCallAttempts) {
    const auto first = start(true, {"tel:202"});
    ASSERT_TRUE(waitStarted(first));
    const auto second = start(true, {"CALLTO://201;x=y"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    bool both = false;
    for (int i = 0; i < 200 && !both; ++i) {
        std::this_thread::sleep_for(50ms);
        both = programLogsHold(home->path(), "Initiate Call to 201") && programLogsHold(home->path(), "Initiate Call to 202");
    }
    EXPECT_TRUE(both);
    const auto marker = home->path() / ".local/state/calvoria/crash/running.marker";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "a running program keeps its run marker";
    ::kill(first, SIGTERM);
    const auto code = waitExit(first, 15s);
    if (!code) stop(first);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a clean quit removes it";
}

TEST_F(ProgramRun, StartsOnAnXDisplay) {
    auto xvfb = testsupport::XvfbServer::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    const auto pid = start(false, {}, (*xvfb)->display());
    ASSERT_TRUE(waitStarted(pid)) << (*xvfb)->logTail();
    ::kill(pid, SIGTERM);
    const auto code = waitExit(pid, 15s);
    if (!code) stop(pid);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(ProgramRun, ASeededHomeRegistersWhileRunningAndNotAfterSIGTERM) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    constexpr const char* kUser = "anna7a";
    constexpr const char* kPassword = "Run-Pw7";
    auto kamailio = testsupport::KamailioServer::start(**ca, {.user = kUser, .password = kPassword});
    ASSERT_TRUE(kamailio) << kamailio.error();
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    const auto sipPort = (*kamailio)->tcpPort();

    // A logged-in user with IP telephony on, as a finished walkthrough leaves it.
    ASSERT_TRUE(seedHome([sipPort, kUser, kPassword] {
        auto& keychain = framework::QZKeychain::shared();
        framework::AuthInfo authInfo;
        authInfo.displayName = "Anna";
        authInfo.imUserName = "anna";
        authInfo.sipUserName = kUser;
        authInfo.sipServer = "localhost:" + std::to_string(sipPort);
        authInfo.wsUrl = "w";
        authInfo.sipPassword = kPassword;
        authInfo.imServer = "chat";
        authInfo.rpcVersion = 1;
        auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken());
        for (auto step : {keychain.updateRestUserData(rest), keychain.setAuthInfo(authInfo),
                          keychain.setIpTelephonyActiveMac(true)}) {
            if (!step.ok()) {
                std::fprintf(stderr, "seeding failed: %s\n", step.error().message.c_str());
                return false;
            }
        }
        framework::SharedDefaults::shared().sipConnectionTypeOnServer.setWrappedValue(std::string("tcp"));
        // A stored verbosity of debug (configuration version 4 keeps it).
        framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::debug);
        return platform::DefaultsSuite::standard()->set("X-Q-CN", std::int64_t{4}).ok();
    }));

    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    const auto contacts = [&kamailio, kUser] {
        auto found = (*kamailio)->registeredContacts(kUser);
        return found ? found->size() : std::size_t{0};
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (contacts() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contacts(), 1u) << (*kamailio)->logTail(10);
    // The launch handed the verbosity to the SIP layer before the engine
    // started: its level for debug, not the engine's default 4.
    EXPECT_TRUE(eventuallyLogged("Startup with LogLevel 5"));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_EQ(contacts(), 0u) << "de-registered at termination";

    // The next start runs from what the first left behind and registers
    // again, on an X display with no window manager, where nothing makes
    // the program's window active: the start does not wait for that.
    const auto standard = read(standardFile());
    auto xvfb = testsupport::XvfbServer::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    const auto again = start(false, {}, (*xvfb)->display());
    ASSERT_TRUE(waitStarted(again));
    const auto end2 = std::chrono::steady_clock::now() + 30s;
    while (contacts() == 0 && std::chrono::steady_clock::now() < end2) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contacts(), 1u);
    EXPECT_NE(standard.find("startupDate"), std::string::npos);
    ::kill(again, SIGTERM);
    const auto code2 = waitExit(again, 15s);
    if (!code2) stop(again);
    EXPECT_EQ(code2, std::optional<int>(0));
}

// A stored chat account: the launch starts the chat at the standard port,
// and a message a peer sends arrives through the message road in the
// program's repository.
TEST_F(ProgramRun, ASeededChatAccountConnectsAndStoresAReceivedMessage) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    testsupport::ProsodyServer::Options options;
    options.port = 5222;  // the program always dials the standard port
    auto prosody = testsupport::ProsodyServer::start(**ca, options);
    ASSERT_TRUE(prosody) << prosody.error();
    ASSERT_TRUE((*prosody)->registerUser("bob", "pw-bob"));
    ASSERT_TRUE((*prosody)->registerUser("alice", "pw-alice"));
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";

    ASSERT_TRUE(seedHome([] {
        auto& keychain = framework::QZKeychain::shared();
        framework::AuthInfo authInfo;
        authInfo.displayName = "Bob";
        authInfo.imUserName = "bob";
        authInfo.imServer = "localhost";
        authInfo.rpcVersion = 1;
        auto rest = std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken());
        for (auto step : {keychain.updateRestUserData(rest), keychain.setAuthInfo(authInfo),
                          keychain.setImUserData(std::make_shared<framework::IMUserData>("localhost", "bob", "pw-bob")),
                          keychain.setUserPassword(std::string("pw"))}) {
            if (!step.ok()) {
                std::fprintf(stderr, "seeding failed: %s\n", step.error().message.c_str());
                return false;
            }
        }
        return true;
    }));

    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[app::kChatCaFileVariable] = (*prosody)->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));

    testsupport::ChildProcess::Options peer;
    peer.program = testsupport::python3().string();
    peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string((*prosody)->port()),
                 "--ca", (*prosody)->caFile().string(), "--jid", "alice@localhost/desk", "--password", "pw-alice",
                 "--expect", "0", "--expect-from", "", "--timeout", "20",
                 "--stanza", "<message to='bob@localhost' type='chat' id='run-msg-1'><body>Hallo Bob</body></message>"};
    auto sender = testsupport::ChildProcess::spawn(peer);
    ASSERT_TRUE(sender) << sender.error();

    // The stored message, as the next start of the program would read it:
    // the repository and its key as the keychain names them.
    const auto storedMessage = [this] {
        return seedHome([] {
            framework::ChatStartSettings settings;
            auto loaded = framework::QZKeychain::shared().imSetupData(false, settings);
            if (!loaded.setupData()) return false;
            framework::ChatRepository repository;
            if (!repository.openStore(loaded.setupData()->respositoryPath, loaded.setupData()->dbPassPhrase)) return false;
            auto page = repository.loadMessages("alice@localhost", dazererkit::StartingIndex::first(), -1,
                                                dazererkit::MessageConversationDirection::newestFirst);
            bool found = false;
            if (page)
                for (const auto& message : page->messages)
                    found = found || (message->content() == std::optional<std::string>("Hallo Bob") && !message->outgoing());
            repository.closeStore();
            return found;
        });
    };
    bool received = false;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!received && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        received = programLogsHold(home->path(), "IMH: Handle new Message");
    }
    EXPECT_TRUE(received) << (*prosody)->logTail(20);
    EXPECT_FALSE(programLogsHold(home->path(), "Error In Appending Message"));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    EXPECT_TRUE(storedMessage()) << "the received message is in the program's repository";
}

}  // namespace
