#pragma once
// The program as a test driver runs it: app::run in a forked child with a
// private home, runtime and data folders (no display, session bus or
// group-folder override unless a test's child environment names them).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PbxServer.h"
#include "SeededHome.h"
#include "app/Shell/AppRun.h"
#include "app/Shell/RestTrustSetting.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"
#include "testsupport/TestCa.h"

namespace apptest {

// The PBX's participants as the chat tests' PBX lists them: alice, with her
// chat address and internal number 201, so her messages and notifications
// open a conversation with a known person.
constexpr const char* kAliceParticipant =
    R"([{"email":"alice@example.test","firstName":"Alice","id":1,"imAddress":"alice@localhost",)"
    R"("lastName":"Adams","numbers":[{"number":"201","type":"INTERNAL"}]}])";

class ProgramRunFixture : public testing::Test {
protected:
    // A test that ends early (a failed assertion) leaves the program it
    // started running: it would keep the test's output open, and ctest
    // would wait for it to the test's time limit.
    ~ProgramRunFixture() override {
        for (const pid_t pid : started_) {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) stop(pid);  // still running (else ended and reaped)
        }
    }

    void SetUp() override {
        auto made = testsupport::TempDir::createInMemory("program");
        ASSERT_TRUE(made);
        home.emplace(std::move(*made));
        std::filesystem::create_directories(home->path() / "run");
        std::filesystem::permissions(home->path() / "run", std::filesystem::perms::owner_all);
    }

    // In a child: no display, session bus or group-folder override, and
    // the private folders.
    void usePrivateFolders() { usePrivateHome(home->path()); }

    // Starts app::run in a child with the private folders; `display` adds
    // QT_QPA_PLATFORM=offscreen.
    pid_t start(bool display, std::vector<std::string> extra = {}, std::optional<std::string> xDisplay = std::nullopt) {
        const pid_t pid = ::fork();
        if (pid > 0) started_.push_back(pid);
        if (pid != 0) return pid;
        usePrivateFolders();
        if (childUmask) ::umask(*childUmask);
        if (display) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (xDisplay) ::setenv("DISPLAY", xDisplay->c_str(), 1);
        for (const auto& [name, value] : childEnvironment) ::setenv(name.c_str(), value.c_str(), 1);
        if (beforeRun) beforeRun();
        std::vector<std::string> args{"Calvoria"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        app::ServiceEnvironment environment;
        if (adjustEnvironment) adjustEnvironment(environment);
        ::_exit(app::run(static_cast<int>(args.size()), argv.data(), std::move(environment)));
    }

    static std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

    // Waits until the launch sequence has stored "startupDate" (or the
    // program ended): a start takes seconds alone and much longer on a
    // machine busy with other program tests.
    bool waitStarted(pid_t pid) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (read(standardFile()).find("startupDate") != std::string::npos) return true;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Polls `done` every 100 ms until it holds; false after `limit`.
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The folder where a driver inside the program leaves its flags.
    std::filesystem::path driverFlags() { return home->path() / "flags"; }
    // Waits for the driver's flag; on a time-out says which flags were left.
    bool waitDriverFlag(const std::string& name, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(driverFlags() / name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string done;
        for (const auto& entry : std::filesystem::directory_iterator(driverFlags())) {
            const std::string text = read(entry.path());
            done += entry.path().filename().string() + (text.empty() ? "" : "=" + text) + " ";
        }
        ADD_FAILURE() << "no flag " << name << "; flags: " << done;
        return false;
    }

    // A logged-in home of Bob (no chat account, no SIP line) at the test
    // PBX, whose CA the program trusts, and the driver's flag folder, named
    // to the program by `flagsVariable`.
    void seedBobAtTestPbx(const char* flagsVariable) {
        apptest::SeededLogin login;
        login.restHost = apptest::serverHost();
        login.authInfo.displayName = "Bob";
        login.authInfo.sipUserName = "12bob";
        login.authInfo.rpcVersion = 1;
        ASSERT_TRUE(apptest::seedLoggedInHome(home->path(), login));
        std::filesystem::create_directories(driverFlags());
        childEnvironment[flagsVariable] = driverFlags().string();
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    }

    void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Runs `seed` in a child with the private folders, as the program sees
    // them; true when it returned true.
    bool seedHome(const std::function<bool()>& seed) { return runInPrivateHome(home->path(), seed, childEnvironment); }

    // The program's log tail (its last 8 000 characters).
    std::string programLogTail() {
        const auto log = read(home->path() / ".local/state/calvoria/logs/default.app.log");
        return log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
    }
    // How many lines of one of the program's logs ("app", or "dazerer" for
    // the chat library's) hold `needle`: a failure message's account of what
    // the tail no longer shows. A log rolls over at 1 MiB (a burst of
    // messages writes more), so its kept archives, named
    // "default.<log>_<date>.log", are counted too.
    std::size_t programLogLines(std::string_view needle, const std::string& log = "app") {
        const auto folder = home->path() / ".local/state/calvoria/logs";
        const std::string current = "default." + log + ".log";
        const std::string archived = "default." + log + "_";
        std::size_t count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name != current && !(name.starts_with(archived) && name.ends_with(".log"))) continue;
            std::ifstream in(it->path());
            for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos;
        }
        return count;
    }
    // The program's log tail, when the test failed so far. Within a failure
    // message the failure is not counted yet: there, stream
    // `programLogTail()` instead.
    void showLogTailOnFailure() {
        if (!HasFailure()) return;
        std::cerr << programLogTail() << "\n";
    }

    // SIGTERM ends the program with status 0 within 15 s.
    void terminateWithZero(pid_t pid) {
        ::kill(pid, SIGTERM);
        const auto code = waitExit(pid, std::chrono::seconds(15));
        if (!code) stop(pid);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }

    // kamailio with the one user, and the test PBX without routes.
    void startKamailio(const std::string& user, const std::string& password,
                       std::vector<std::uint16_t> moreTcpPorts = {}) {
        auto made = testsupport::TestCa::create();
        ASSERT_TRUE(made) << made.error();
        ca = std::move(*made);
        auto server = testsupport::KamailioServer::start(
            *ca, {.user = user, .password = password, .moreTcpPorts = std::move(moreTcpPorts)});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    }

    // Starts the program on a seeded account at kamailio and waits until
    // kamailio lists its contact; the program's pid.
    pid_t startRegistered(const std::string& user, const std::string& password) {
        EXPECT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), user, password));
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        const auto pid = start(true);
        EXPECT_TRUE(waitStarted(pid));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            auto found = kamailio->registeredContacts(user);
            if (found && !found->empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return pid;
    }

    // Registers a SIPp endpoint listening at `port` under `number` at kamailio.
    void registerAt(const std::string& number, std::uint16_t port) {
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = number;
        reg.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string(port);
        auto registered = testsupport::Sipp::run(reg);
        ASSERT_TRUE(registered) << registered.error();
        ASSERT_EQ(registered->exitCode, 0) << registered->log;
    }

    // A SIPp callee that answers `calls` INVITEs busy, logging each one's
    // number into `log`, registered at kamailio under each of `numbers`.
    void startBusyCallee(std::unique_ptr<testsupport::Sipp>& callee, const std::filesystem::path& log,
                         const std::vector<std::string>& numbers, int calls, std::chrono::seconds timeout) {
        testsupport::Sipp::Options uas;
        uas.scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_busy_logging_number.xml";
        uas.calls = calls;
        uas.timeout = timeout;
        uas.extraArgs = {"-trace_logs", "-log_file", log.string()};
        auto started = testsupport::Sipp::start(uas);
        ASSERT_TRUE(started) << started.error();
        callee = std::move(*started);
        for (const auto& number : numbers) ASSERT_NO_FATAL_FAILURE(registerAt(number, callee->port()));
    }

    // The messaging tests' chat engine in a process of its own, signed in at
    // prosody as `jid`, its files in `folder` (which it marks "ready" once
    // signed in), attachments at `files`.
    testsupport::Result<std::unique_ptr<testsupport::ChildProcess>> spawnChatPeer(const std::filesystem::path& folder,
                                                                                  const std::string& jid,
                                                                                  const std::string& password,
                                                                                  const std::string& files) {
        std::filesystem::create_directories(folder);
        testsupport::ChildProcess::Options options;
        options.program = testsupport::buildPath(APP_CHAT_PEER).string();
        options.args = {"--peer", jid, password, prosody->host(), std::to_string(prosody->port()),
                        folder.string(), files, prosody->caFile().string()};
        options.logDir = folder;
        return testsupport::ChildProcess::spawn(options);
    }

    // A logged-in user with IP telephony on at kamailio's TCP port, as a
    // finished walkthrough leaves it; the own internal number is `user` less
    // a leading `context` (the PBX's customer id).
    bool seedRegisteredAccount(std::uint16_t sipPort, const std::string& user, const std::string& password,
                               const std::string& context = {}) {
        const auto anna = registeredLogin(sipPort, user, password, "chat", context);
        return seedHome([&anna] { return apptest::seedLogin(anna); });
    }
    // That login, for a test that adds to it before seeding; its chat
    // server is `imServer`.
    static apptest::SeededLogin registeredLogin(std::uint16_t sipPort, const std::string& user,
                                                const std::string& password, const std::string& imServer,
                                                const std::string& context = {}) {
        apptest::SeededLogin anna;
        anna.authInfo.context = context;
        anna.restHost = apptest::serverHost();
        anna.authInfo.displayName = "Anna";
        anna.authInfo.imUserName = "anna";
        anna.authInfo.sipUserName = user;
        anna.authInfo.sipServer = "localhost:" + std::to_string(sipPort);
        anna.authInfo.wsUrl = "w";
        anna.authInfo.sipPassword = password;
        anna.authInfo.imServer = imServer;
        anna.authInfo.rpcVersion = 1;
        anna.ipTelephony = true;
        return anna;
    }

    // Bob's stored login at the test PBX's REST server alone (no chat, no
    // telephony), as a finished walkthrough leaves it.
    static apptest::SeededLogin bobsRestLogin() {
        apptest::SeededLogin bob;
        bob.restHost = apptest::serverHost();
        bob.authInfo.displayName = "Bob";
        bob.authInfo.sipUserName = "12bob";
        bob.authInfo.rpcVersion = 1;
        return bob;
    }

    // Bob's stored login with his chat account at "localhost", as a
    // finished walkthrough leaves it.
    bool seedBobsChatAccount() {
        SeededLogin bob;
        bob.restHost = apptest::serverHost();
        bob.authInfo.displayName = "Bob";
        bob.authInfo.imUserName = "bob";
        bob.authInfo.imServer = "localhost";
        bob.authInfo.rpcVersion = 1;
        bob.chat = framework::IMUserData("localhost", "bob", "pw-bob");
        bob.userPassword = "pw";
        return seedHome([&bob] { return seedLogin(bob); });
    }

    // Whether a message with `partner` that `match`es is stored, as the next
    // start of the program would read it: the repository and its key as the
    // keychain names them.
    bool storedMessageWith(const std::string& partner,
                           const std::function<bool(const framework::VelistoMessageModel&)>& match) {
        return seedHome([partner, match] {
            framework::ChatStartSettings settings;
            auto loaded = framework::QZKeychain::shared().imSetupData(false, settings);
            if (!loaded.setupData()) return false;
            framework::ChatRepository repository;
            if (!repository.openStore(loaded.setupData()->respositoryPath, loaded.setupData()->dbPassPhrase)) return false;
            auto page = repository.loadMessages(partner, dazererkit::StartingIndex::first(), -1,
                                                dazererkit::MessageConversationDirection::newestFirst);
            bool found = false;
            if (page)
                for (const auto& message : page->messages) found = found || match(*message);
            repository.closeStore();
            return found;
        });
    }

    // prosody at the standard port (the program always dials it) with the
    // users bob and alice, and the test PBX reset: fills `ca` and `prosody`.
    // `options` may add modules; the port is always the standard one.
    void startChatServerAndPbx(testsupport::ProsodyServer::Options options = {}) {
        auto made = testsupport::TestCa::create();
        ASSERT_TRUE(made) << made.error();
        ca = std::move(made).value();
        options.port = 5222;
        auto server = testsupport::ProsodyServer::start(*ca, options);
        ASSERT_TRUE(server) << server.error();
        prosody = std::move(server).value();
        ASSERT_TRUE(prosody->registerUser("bob", "pw-bob"));
        ASSERT_TRUE(prosody->registerUser("alice", "pw-alice"));
        ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    }

    // Starts the program on the stored login with the chat server's and
    // the test PBX's CA files; then alice (a slixmpp client) sends bob a
    // chat message with `id` and `text`. The program's pid.
    pid_t startAndLetAliceSendBob(const testsupport::ProsodyServer& prosody, const std::string& id,
                                  const std::string& text) {
        const auto pid = startOnProsody(prosody);
        letAliceSendBob(prosody, id, text);
        return pid;
    }

    // Starts the program on the stored login with the chat server's and the
    // test PBX's CA files; its pid.
    pid_t startOnProsody(const testsupport::ProsodyServer& prosody) {
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        childEnvironment[app::kChatCaFileVariable] = prosody.caFile().string();
        const auto pid = start(true);
        EXPECT_TRUE(waitStarted(pid));
        return pid;
    }

    // Another client of `jid` (bare) at prosody reads the items of `node`
    // of the account's own PEP service: one payload per line, or none when
    // the server did not answer.
    std::optional<std::string> readOwnNode(const std::string& jid, const std::string& password,
                                           const std::string& node) {
        auto finished = ownNodeTool("xmpp_read_node.py", jid, password, node);
        if (!finished || finished->exitStatus != 0) return std::nullopt;
        return finished->process->stdoutText();
    }
    // Another client of `jid` deletes `node` of the account's own PEP service.
    bool deleteOwnNode(const std::string& jid, const std::string& password, const std::string& node) {
        auto finished = ownNodeTool("xmpp_delete_node.py", jid, password, node);
        return finished && finished->exitStatus == 0;
    }
    testsupport::Result<testsupport::ChildProcess::Finished> ownNodeTool(const char* tool, const std::string& jid,
                                                                        const std::string& password,
                                                                        const std::string& node) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile(tool).string(), "--port", std::to_string(prosody->port()), "--ca",
                  prosody->caFile().string(), "--jid", jid + "/tool", "--password", password, "--node", node,
                  "--timeout", "15"};
        return testsupport::ChildProcess::run(o, std::chrono::seconds(30));
    }

    // alice (a slixmpp client) sends bob a chat message with `id` and `text`.
    void letAliceSendBob(const testsupport::ProsodyServer& prosody, const std::string& id, const std::string& text) {
        testsupport::ChildProcess::Options peer;
        peer.program = testsupport::python3().string();
        peer.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody.port()),
                     "--ca", prosody.caFile().string(), "--jid", "alice@localhost/desk", "--password", "pw-alice",
                     "--expect", "0", "--expect-from", "", "--timeout", "20",
                     "--stanza", "<message to='bob@localhost' type='chat' id='" + id + "'><body>" + text +
                                     "</body></message>"};
        auto sender = testsupport::ChildProcess::spawn(peer);
        EXPECT_TRUE(sender) << sender.error();
        if (sender) peers.push_back(std::move(sender).value());
    }

    std::optional<testsupport::TempDir> home;
    std::map<std::string, std::string> childEnvironment;
    // Runs in the child right before app::run (work it posts to the main
    // queue runs once the program's loop is installed).
    std::function<void()> beforeRun;
    // Changes the service object's environment of the program (a driver's
    // shorter waits); none: the program's own.
    std::function<void(app::ServiceEnvironment&)> adjustEnvironment;
    // The program's umask; none: the test process's.
    std::optional<mode_t> childUmask;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> peers;
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::ProsodyServer> prosody;
    std::unique_ptr<testsupport::KamailioServer> kamailio;

private:
    std::vector<pid_t> started_;
};


// Calls `visit` with each log file of the home, opened, until it returns true;
// whether one did.
template <class Visit>
bool anyProgramLog(const std::filesystem::path& root, Visit visit) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->path().string().find("log") == std::string::npos) continue;
        std::ifstream in(it->path());
        if (visit(in)) return true;
    }
    return false;
}

// How many lines of the home's log files hold `text` (a text of one line).
inline std::size_t programLogCount(const std::filesystem::path& root, const std::string& text) {
    std::size_t lines = 0;
    anyProgramLog(root, [&](std::istream& in) {
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++lines;
        return false;
    });
    return lines;
}

// Whether some log file of the home holds `text` (a text of one line).
inline bool programLogsHold(const std::filesystem::path& root, const std::string& text) {
    return programLogCount(root, text) > 0;
}

// Whether some log file of the home holds a line with `first` and, later in
// that file, a line with `then` (texts of one line).
inline bool programLogsHoldInOrder(const std::filesystem::path& root, const std::string& first,
                                   const std::string& then) {
    return anyProgramLog(root, [&](std::istream& in) {
        bool seenFirst = false;
        for (std::string line; std::getline(in, line);) {
            if (seenFirst && line.find(then) != std::string::npos) return true;
            if (line.find(first) != std::string::npos) seenFirst = true;
        }
        return false;
    });
}


}  // namespace apptest
