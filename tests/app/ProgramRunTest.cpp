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
#include "testsupport/Sipp.h"
#include "testsupport/TestPaths.h"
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

    // kamailio with the one user, and the test PBX without routes.
    void startKamailio(const std::string& user, const std::string& password) {
        auto made = testsupport::TestCa::create();
        ASSERT_TRUE(made) << made.error();
        ca = std::move(*made);
        auto server = testsupport::KamailioServer::start(*ca, {.user = user, .password = password});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    }

    // A logged-in user with IP telephony on at kamailio's TCP port, as a
    // finished walkthrough leaves it.
    bool seedRegisteredAccount(std::uint16_t sipPort, const std::string& user, const std::string& password) {
        return seedHome([sipPort, user, password] {
            auto& keychain = framework::QZKeychain::shared();
            framework::AuthInfo authInfo;
            authInfo.displayName = "Anna";
            authInfo.imUserName = "anna";
            authInfo.sipUserName = user;
            authInfo.sipServer = "localhost:" + std::to_string(sipPort);
            authInfo.wsUrl = "w";
            authInfo.sipPassword = password;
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
            return true;
        });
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
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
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

// Call links with a registered account: a cold start with "tel:202" calls
// 202, and a second start with "tel:201" hands its link to the running
// program and ends with 0; both INVITEs reach a SIPp UAS (registered as 201
// and 202, answering busy) through kamailio, in that order.
TEST_F(ProgramRun, CallLinksOfAColdAndASecondStartReachTheCalleeThroughKamailio) {
    constexpr const char* kUser = "anna7l";
    constexpr const char* kPassword = "Link-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));

    const auto uasLog = home->path() / "uas.log";
    testsupport::Sipp::Options uas;
    uas.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_busy_logging_number.xml";
    uas.calls = 2;
    uas.timeout = 60s;
    uas.extraArgs = {"-trace_logs", "-log_file", uasLog.string()};
    auto callee = testsupport::Sipp::start(uas);
    ASSERT_TRUE(callee) << callee.error();
    for (const char* number : {"201", "202"}) {
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number;
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string((*callee)->port());
        auto registered = testsupport::Sipp::run(reg);
        ASSERT_TRUE(registered) << registered.error();
        ASSERT_EQ(registered->exitCode, 0) << registered->log;
    }
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, kPassword));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();

    const auto invitesFor = [&uasLog] {
        std::vector<std::string> numbers;
        std::ifstream in(uasLog);
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find("INVITE for "); at != std::string::npos) numbers.push_back(line.substr(at + 11));
        return numbers;
    };
    const auto waitInvites = [&invitesFor](std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (invitesFor().size() < count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
        return invitesFor().size() >= count;
    };

    const auto first = start(true, {"tel:202"});
    ASSERT_TRUE(waitStarted(first));
    EXPECT_TRUE(waitInvites(1)) << kamailio->logTail(20) << (*callee)->log();
    // Outgoing calls are throttled to one in three seconds.
    std::this_thread::sleep_for(3100ms);
    const auto second = start(true, {"tel:201"});
    const auto secondCode = waitExit(second, 10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0);
    EXPECT_TRUE(waitInvites(2)) << kamailio->logTail(20) << (*callee)->log();
    EXPECT_EQ(invitesFor(), (std::vector<std::string>{"202", "201"}));
    EXPECT_EQ((*callee)->wait(10s), 0) << (*callee)->log();
    // Lines free of personal data reach the log file with their tag, so crash reports can keep them.
    EXPECT_TRUE(programLogsHold(home->path(), "[NP] [main] [CrashReportHandler:"));
    EXPECT_TRUE(programLogsHold(home->path(), "[NP] [main] [CallRequests:"));
    showLogTailOnFailure();

    const auto marker = home->path() / ".local/state/calvoria/crash/running.marker";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "a running program keeps its run marker";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(first));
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
    constexpr const char* kUser = "anna7a";
    constexpr const char* kPassword = "Run-Pw7";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    const auto sipPort = kamailio->tcpPort();

    ASSERT_TRUE(seedRegisteredAccount(sipPort, kUser, kPassword));
    // A stored verbosity of debug (configuration version 4 keeps it).
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::debug);
        return platform::DefaultsSuite::standard()->set("X-Q-CN", std::int64_t{4}).ok();
    }));

    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    const auto contacts = [this, kUser] {
        auto found = kamailio->registeredContacts(kUser);
        return found ? found->size() : std::size_t{0};
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (contacts() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contacts(), 1u) << kamailio->logTail(10);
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
