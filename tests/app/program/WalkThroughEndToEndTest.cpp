// The walkthrough end to end: the program through app::run in a process of
// its own per start (this binary re-run as a driver), in a fresh home on
// Qt's offscreen platform, against the HTTPS test PBX, kamailio and
// gnome-keyring on a private session bus.
// First start: the cards typed by the driver (a wrong, then the right
// password), SIP activating itself, the contacts question, the crash choice,
// Done; registered at kamailio, signed in at prosody, the login in the
// keyring. Second start: no walkthrough, no new password grant, registered
// and signed in again. Each quit de-registers and signs off the chat. Third
// start: the logout revokes the token at the PBX, leaves none of our keyring
// items, no session at prosody, and shows the welcome card again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "FlagFile.h"
#include "KeyringDesktop.h"
#include "LocalPbx.h"
#include "WalkThroughCards.h"
#include "PbxRequests.h"
#include "PbxServer.h"
#include "RingingCall.h"
#include "app/Service/LogoutService.h"
#include "app/Shell/AppRun.h"
#include "app/WalkThrough/SelectCardPage.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "app/Shell/RestTrustSetting.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kE2EMode = "CALVORIA_E2E_MODE";
constexpr const char* kE2EFlags = "CALVORIA_E2E_FLAGS";
constexpr const char* kE2EServer = "CALVORIA_E2E_SERVER";
constexpr const char* kE2ECa = "CALVORIA_E2E_CA";
constexpr const char* kE2EUser = "CALVORIA_E2E_USER";
constexpr const char* kE2EPassword = "CALVORIA_E2E_PASSWORD";
constexpr const char* kE2ESipUser = "anna7a";
constexpr const char* kE2ESipPassword = "Chat-Pw7";

// The test's own home, before the keyring environment replaces HOME.
const std::string e2eOuterHome = std::getenv("HOME") ? std::getenv("HOME") : "";
const auto* const e2eKeyring = ::testing::AddGlobalTestEnvironment(new apptest::KeyringEnvironment);

// --- the driver (child) ------------------------------------------------------------

std::filesystem::path e2eFlag(const std::string& name) { return std::filesystem::path(std::getenv(kE2EFlags)) / name; }
void e2eWriteFlag(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(e2eFlag(name), text); }

using apptest::shownCard;
auto e2eCard() { return shownCard(); }
bool e2eCardIs(const std::string& title) { return apptest::shownCardIs(title); }
void e2eType(const QString& text) { apptest::typeIntoCard(text); }

// The first start's script: each step waits for its card, then acts.
std::vector<std::function<bool()>> e2eFirstStartSteps() {
    using framework::L10n;
    auto passwordCards = std::make_shared<int>(0);
    return {
        [] {
            if (!e2eCardIs(L10n::walkthroughWelcomeTitleAppname("Calvoria"))) return false;
            e2eCard()->actionButton()->click();
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::pleaseInsertUsername())) return false;
            e2eType(QString::fromLocal8Bit(std::getenv(kE2EUser)));
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::chooseServerMessageText()) || !e2eCard()->alternativeButton()) return false;
            if (dynamic_cast<app::TextFieldBulletinPage*>(e2eCard().get())) return false;
            e2eCard()->alternativeButton()->click();
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::chooseServerMessageText())) return false;
            e2eType(QString::fromLocal8Bit(std::getenv(kE2EServer)));
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::pleaseInsertPassword())) return false;
            e2eType("wrong");
            e2eWriteFlag("wrong-sent");
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::pleaseInsertPassword()) || !e2eCard()->attributedDescriptionText) return false;
            if (!std::filesystem::exists(e2eFlag("route-ok"))) return false;
            e2eType(QString::fromLocal8Bit(std::getenv(kE2EPassword)));
            return true;
        },
        [] {
            // The contacts card asks the address-book question; allow.
            if (apptest::acceptShownMessageBoxes()) return false;
            if (e2eCardIs(L10n::conctactsPermissionTitle()) && e2eCard()->actionButton()->isEnabled()) {
                e2eCard()->actionButton()->click();
                return false;
            }
            if (!e2eCardIs(L10n::crashReports())) return false;
            auto* choice = dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(e2eCard().get());
            if (!choice || !choice->accountButtons) return false;
            (*choice->accountButtons)[0]->click();
            choice->actionButton()->click();
            return true;
        },
        [] {
            if (!e2eCardIs("Calvoria") || !e2eCard()->isActionButtonEnabled()) return false;
            e2eCard()->actionButton()->click();
            e2eWriteFlag("walkthrough-done");
            return true;
        },
    };
}

void e2eStartScript() {
    const char* mode = std::getenv(kE2EMode);
    if (!mode) return;
    if (std::strcmp(mode, "second") == 0) {
        // Nothing is done for the user: the start alone registers SIP.
        QTimer::singleShot(4000, qApp, [] {
            auto card = e2eCard();
            e2eWriteFlag("second-state", card ? "card:" + card->title.toStdString() : "none");
        });
        return;
    }
    if (std::strcmp(mode, "logout") == 0) {
        // The logout as the settings' account page calls it, once the test
        // saw this start registered.
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, qApp, [poll] {
            if (!std::filesystem::exists(e2eFlag("do-logout"))) return;
            poll->stop();
            app::LogoutService::shared().logout(false, true, [] {
                platform::MainQueue::async([] {
                    QTimer::singleShot(3000, qApp, [] {
                        auto card = e2eCard();
                        e2eWriteFlag("logout-state", card ? "card:" + card->title.toStdString() : "none");
                    });
                });
            });
        });
        poll->start(50);
        return;
    }
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(e2eFirstStartSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        auto card = e2eCard();
        QString boxes;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) boxes += QStringLiteral(" [%1:%2]").arg(top->metaObject()->className(), top->objectName());
        e2eWriteFlag("current", (card ? card->title.toStdString() : std::string("none")) + boxes.toStdString());
        if ((*steps)[*next]()) {
            e2eWriteFlag("step-" + std::to_string(*next));
            ++*next;
        }
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(e2eStartScript)

int e2eChildMain() {
    app::ServiceEnvironment environment;
    environment.restOptions.transport.caFile = std::filesystem::path(std::getenv(kE2ECa));
    char name[] = "Calvoria";
    char* argv[] = {name, nullptr};
    return app::run(1, argv, std::move(environment));
}

// --- the test (parent) -------------------------------------------------------------

// The program's starts as a driver of this binary, against the peers a
// fixture below starts.
class WalkThroughDriving : public testing::Test {
protected:
    void makeHome() {
        auto made = testsupport::TempDir::create("e2e");
        ASSERT_TRUE(made);
        home.emplace(std::move(*made));
        std::filesystem::create_directories(home->path() / "flags");
    }
    // A failed run keeps what the program wrote: its home goes with the
    // fixture, so the tails of its logs (and, for a start still running,
    // where its threads stand) are printed first.
    void TearDown() override {
        const bool failed = HasFailure();
        if (pid > 0) {
            if (failed) std::cerr << threadStacks(pid);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (failed && sip) std::cerr << sip->logTail(30) << "\n";
        if (failed && home) std::cerr << programLogs();
    }
    // The program's threads' stacks by gdb, when it is installed (at most
    // a minute; empty without it).
    static std::string threadStacks(pid_t program) {
        if (!std::filesystem::exists("/usr/bin/gdb")) return {};
        const auto command = "timeout 60 /usr/bin/gdb -q -batch -p " + std::to_string(program) +
                             " -ex 'thread apply all bt 30' 2>&1 | grep -E '^(Thread|#)' | tail -c 60000";
        std::string text = "\n--- the program's threads ---\n";
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, read);
            ::pclose(out);
        }
        return text;
    }
    // The last lines of every log file of the home, the program's own and
    // its SIP engine's included.
    std::string programLogs() {
        std::string all;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file() || it->path().extension() != ".log") continue;
            all += "\n--- " + it->path().lexically_relative(home->path()).string() + " (last lines) ---\n" +
                   testsupport::tailOfFile(it->path(), 80);
        }
        return all;
    }
    // Starts the program as this binary's driver in `mode`.
    void launch(const std::string& mode) {
        const auto root = home->path().string();
        const auto runtime = home->path() / ("run-" + mode);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // The second start runs on Qt's minimal platform: the start path must
        // not depend on the offscreen one.
        std::vector<std::string> env{"HOME=" + root,
                                     "XDG_DATA_HOME=" + root + "/data",
                                     "XDG_CONFIG_HOME=" + root + "/config",
                                     "XDG_CACHE_HOME=" + root + "/cache",
                                     "XDG_STATE_HOME=" + root + "/state",
                                     "XDG_RUNTIME_DIR=" + runtime.string(),
                                     std::string("QT_QPA_PLATFORM=") + (mode == "second" ? "minimal" : "offscreen"),
                                     std::string(kE2EMode) + "=" + mode,
                                     std::string(kE2EFlags) + "=" + (home->path() / "flags").string(),
                                     std::string(kE2EServer) + "=" + server,
                                     std::string(kE2ECa) + "=" + restCa.string(),
                                     std::string(kE2EUser) + "=" + loginUser,
                                     std::string(kE2EPassword) + "=" + rightPassword,
                                     std::string(app::kChatCaFileVariable) + "=" + chat->caFile().string()};
        env.push_back("TMPDIR=" + root + "/tmp");
        std::filesystem::create_directories(home->path() / "tmp");
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                      apptest::desktop().keyring->environment().at("DBUS_SESSION_BUS_ADDRESS").value_or(""));
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", flag = "--e2e-child";
        char* argv[] = {self.data(), flag.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto out = (home->path() / ("child-" + mode + ".log")).string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        ASSERT_EQ(::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // SIGTERM and the program's normal quit.
    void quit() {
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        pid = -1;
    }
    bool waitFlag(const std::string& name, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(home->path() / "flags" / name)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (predicate()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The SIP user's contacts in kamailio's location table.
    std::size_t contacts() {
        auto listed = sip->registeredContacts(sipUser);
        return listed ? listed->size() : 1000;
    }
    // Our keychain items as secret-tool lists them.
    std::string ourItems() {
        return apptest::keyringItems(framework::Davirazizu::config().mainAppIdentifier() + ".QZKeychain");
    }
    // The accounts of secret-tool's listing, sorted.
    static std::vector<std::string> itemAccounts(const std::string& listing) {
        static constexpr std::string_view kAccount = "attribute.account = ";
        std::vector<std::string> accounts;
        for (std::size_t at = listing.find(kAccount); at != std::string::npos; at = listing.find(kAccount, at + 1)) {
            const auto from = at + kAccount.size();
            accounts.push_back(listing.substr(from, listing.find('\n', from) - from));
        }
        std::sort(accounts.begin(), accounts.end());
        return accounts;
    }
    // Paths under `root` (to `depth` levels) whose name holds `part`
    // (lower case) and that changed since the test began.
    std::vector<std::string> changedNamed(const std::filesystem::path& root, const std::string& part, int depth) {
        std::vector<std::string> found;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator
                 it(root, std::filesystem::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it.depth() >= depth) it.disable_recursion_pending();
            std::string name = it->path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            if (name.find(part) == std::string::npos) continue;
            std::error_code timeError;
            const auto changed = std::filesystem::last_write_time(it->path(), timeError);
            if (!timeError && changed >= started) found.push_back(it->path().string());
        }
        return found;
    }
    // What the program wrote in the usual places outside its fresh home:
    // the test's own home and the shared temporary folders (where only the
    // support folders of tests, "calvoria-<label>-XXXXXX", may appear, and
    // the lock beside one that a log archive made in it leaves: tests that
    // run at the same time make both).
    std::vector<std::string> writtenOutside() {
        std::vector<std::string> found;
        if (!e2eOuterHome.empty()) found = changedNamed(e2eOuterHome, "calvoria", 3);
        for (const auto& root : {std::filesystem::temp_directory_path(), std::filesystem::path("/var/tmp")})
            for (auto& path : changedNamed(root, "calvoria", 0)) {
                auto name = std::filesystem::path(path).filename().string();
                if (name.ends_with(".lock")) name.resize(name.size() - 5);
                const bool supportFolder = name.rfind("calvoria-", 0) == 0 && name.size() > 16 && name[name.size() - 7] == '-';
                if (!supportFolder) found.push_back(path);
            }
        return found;
    }
    // The fresh home's top-level entries that neither the XDG variables nor
    // the test itself name.
    std::vector<std::string> unexpectedInHome() {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(home->path())) {
            const auto name = entry.path().filename().string();
            const bool known = name == "data" || name == "config" || name == "cache" || name == "state" ||
                               name == "tmp" || name == "flags" || name.rfind("run-", 0) == 0 ||
                               name.rfind("child-", 0) == 0;
            if (!known) found.push_back(name);
        }
        return found;
    }
    std::string childLog(const std::string& mode) {
        std::ifstream in(home->path() / ("child-" + mode + ".log"));
        std::stringstream text;
        text << in.rdbuf();
        std::string all = "flags:";
        for (const auto& entry : std::filesystem::directory_iterator(home->path() / "flags"))
            all += " " + entry.path().filename().string();
        {
            std::ifstream current(home->path() / "flags" / "current");
            all += "\ncurrent: " + std::string((std::istreambuf_iterator<char>(current)), {});
        }
        all += "\n" + text.str();
        if (all.size() > 4000) all = all.substr(all.size() - 4000);
        // The program's own log says which cards it laid out and why.
        return all + lastOfLog("default.app.log", 6000);
    }
    // The last `size` characters of the home's log file `name`, headed by
    // its name.
    std::string lastOfLog(const std::string& name, std::size_t size) {
        std::string all;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() != name) continue;
            std::ifstream log(it->path());
            const std::string lines((std::istreambuf_iterator<char>(log)), {});
            all += "\n--- " + name + " (last lines) ---\n" + (lines.size() > size ? lines.substr(lines.size() - size) : lines);
        }
        return all;
    }
    // The program's own log lines about registration and activity.
    std::string childLines() {
        std::string out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home->path())) {
            if (!entry.is_regular_file()) continue;
            const auto name = entry.path().filename().string();
            if (name.find("log") == std::string::npos && name.find("Log") == std::string::npos) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (line.find("egist") != std::string::npos || line.find("ctive") != std::string::npos ||
                    line.find("call id") != std::string::npos)
                    out += entry.path().filename().string() + ": " + line.substr(0, 220) + "\n";
        }
        return out.size() > 8000 ? out.substr(out.size() - 8000) : out;
    }
    // The chat engine started after the start sequence's chat step began
    // (the program's own log).
    bool chatStartedAfterStartStep() {
        std::string text;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() != "default.app.log") continue;
            std::ifstream in(it->path());
            text.assign((std::istreambuf_iterator<char>(in)), {});
        }
        const auto step = text.find("Initialize Cache an Startup IM");
        return step != std::string::npos && text.find("Successfull Register MessageHandler", step) != std::string::npos;
    }
    std::size_t grants() { return apptest::pbxRequestsTo("POST", "/oauth/token").size(); }
    // The chat user's sessions at prosody: "c" for each live connection, "h"
    // for one kept for a resumption with no connection behind it.
    std::string chatSessions() {
        auto sessions = chat->clientSessions(chatUser);
        if (!sessions) return "(no answer: " + sessions.error() + ")";
        std::string kinds;
        for (const auto& session : *sessions) kinds += session.hibernating ? "h" : "c";
        return kinds;
    }

    // The peers and what the walkthrough types.
    testsupport::KamailioServer* sip = nullptr;
    testsupport::ProsodyServer* chat = nullptr;
    std::string server, sipUser, chatUser, loginUser, rightPassword;
    std::filesystem::path restCa;
    std::optional<testsupport::TempDir> home;
    std::filesystem::file_time_type started = std::filesystem::file_time_type::clock::now();
    pid_t pid = -1;
};

// The test PBX answers as each step sets it; kamailio and prosody know Anna.
class WalkThroughEndToEnd : public WalkThroughDriving {
protected:
    void SetUp() override {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        kamailioCa = std::move(*ca);
        auto started = testsupport::KamailioServer::start(*kamailioCa, {.user = kE2ESipUser, .password = kE2ESipPassword});
        ASSERT_TRUE(started) << started.error();
        kamailio = std::move(*started);
        // The chat account of the auth info; the program dials the standard port.
        testsupport::ProsodyServer::Options chatOptions;
        chatOptions.port = 5222;
        auto chatServer = testsupport::ProsodyServer::start(*kamailioCa, chatOptions);
        ASSERT_TRUE(chatServer) << chatServer.error();
        prosody = std::move(*chatServer);
        ASSERT_TRUE(prosody->registerUser("anna", kE2ESipPassword));
        ASSERT_TRUE(apptest::resetPbx());
        sip = kamailio.get();
        chat = prosody.get();
        server = apptest::serverHost();
        restCa = apptest::pbx().server->caFile();
        sipUser = kE2ESipUser;
        chatUser = "anna";
        loginUser = "ann";
        rightPassword = "right";
        makeHome();
    }

    // The first start: the walkthrough typed to its end, registered and
    // signed in, the login in the keyring; then the quit.
    void firstStartLogsIn() {
        const std::string authInfo =
            R"({"attachmentServer":"f","customerId":0,"displayName":"Anna","imPassword":")" + std::string(kE2ESipPassword) +
            R"(","imServer":"localhost","imUserName":"anna","sipPassword":"x","sipServer":"localhost:)" +
            std::to_string(kamailio->tcpPort()) + R"(","sipUserName":")" + kE2ESipUser + R"(","wsUrl":"w"})";
        ASSERT_TRUE(apptest::route("POST", "/oauth/token", 401, R"({"error":"invalid_grant"})"));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, authInfo));
        ASSERT_TRUE(apptest::route("GET", "/api/v1/sip/accounts", 200, "[]"));
        // The crash choice is written to the server's settings, then kept.
        ASSERT_TRUE(apptest::route("POST", "/api/v1/settings/provisioned/settings/*", 200, "[]"));

        launch("first");
        ASSERT_TRUE(waitFlag("wrong-sent", 120s)) << childLog("first");
        ASSERT_TRUE(waitUntil([this] { return grants() == 1; }, 20s));
        ASSERT_TRUE(apptest::route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc1", "ref1")));
        std::ofstream(home->path() / "flags" / "route-ok") << "";
        // When the last card does not come, the SIP engine's log shows how far
        // registration and start came beside the program's own log.
        ASSERT_TRUE(waitFlag("walkthrough-done", 120s)) << childLog("first") << lastOfLog("default.pjsua.log", 12000);
        EXPECT_EQ(grants(), 2u);
        ASSERT_TRUE(waitUntil([this] { return contacts() == 1; }, 30s)) << childLines();
        // The login is in the desktop keyring, not in files of the home.
        const auto items = ourItems();
        EXPECT_NE(items.find("ref1"), std::string::npos) << items;
        EXPECT_EQ(changedNamed(home->path(), "keychain", 6).size(), 1u) << "only the back-end choice, no key files";
        // The start sequence started the chat with the account the login stored.
        EXPECT_TRUE(waitUntil([this] { return chatStartedAfterStartStep(); }, 30s)) << childLines();
        EXPECT_TRUE(waitUntil([this] { return chatSessions() == "c"; }, 30s)) << chatSessions();
        quit();
        EXPECT_TRUE(waitUntil([this] { return contacts() == 0; }, 10s)) << "quit de-registers";
        EXPECT_TRUE(waitUntil([this] { return chatSessions().empty(); }, 10s)) << "quit signs off the chat: "
                                                                                 << chatSessions();
    }

    std::unique_ptr<testsupport::TestCa> kamailioCa;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::unique_ptr<testsupport::ProsodyServer> prosody;
};

TEST_F(WalkThroughEndToEnd, FirstStartSecondStartAndLogout) {
    firstStartLogsIn();
    if (HasFatalFailure()) return;

    launch("second");
    ASSERT_TRUE(waitFlag("second-state", 120s)) << childLog("second");
    std::ifstream state(home->path() / "flags" / "second-state");
    std::string shown((std::istreambuf_iterator<char>(state)), {});
    EXPECT_EQ(shown, "none") << "no walkthrough on the second start";
    EXPECT_EQ(grants(), 2u) << "the stored login, no new password grant";
    EXPECT_TRUE(waitUntil([this] { return contacts() == 1; }, 30s)) << "registered again\n" << childLines();
    EXPECT_TRUE(waitUntil([this] { return chatSessions() == "c"; }, 30s)) << chatSessions();
    quit();
    EXPECT_TRUE(waitUntil([this] { return contacts() == 0; }, 10s)) << "quit de-registers";
    EXPECT_TRUE(waitUntil([this] { return chatSessions().empty(); }, 10s)) << chatSessions();

    // Log out: the token is revoked at the PBX.
    ASSERT_TRUE(apptest::route("DELETE", "/*", 200, ""));
    launch("logout");
    ASSERT_TRUE(waitUntil([this] { return contacts() == 1; }, 30s)) << childLog("logout");
    EXPECT_TRUE(waitUntil([this] { return chatSessions() == "c"; }, 30s)) << chatSessions();
    std::ofstream(home->path() / "flags" / "do-logout") << "";
    ASSERT_TRUE(waitFlag("logout-state", 120s)) << childLog("logout");
    EXPECT_EQ(apptest::pbxRequestsTo("DELETE", "/api/v1/oauth-token").size(), 1u);
    // The main window follows the logout flag: the welcome card is back.
    std::ifstream logoutState(home->path() / "flags" / "logout-state");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(logoutState)), {}),
              "card:" + framework::L10n::walkthroughWelcomeTitleAppname("Calvoria"));
    EXPECT_EQ(contacts(), 0u);
    EXPECT_TRUE(waitUntil([this] { return chatSessions().empty(); }, 10s)) << "the logout signs off the chat: "
                                                                             << chatSessions();
    // No login is left: only what the reset keeps for the next one (the
    // chat database key of the kept messages and the migration mark).
    EXPECT_EQ(itemAccounts(ourItems()), (std::vector<std::string>{"QZKeychainIMDataBaseKey",
                                                                  "QZKeychainKeychainMigrationCompleted"}));
    quit();

    // Everything the program wrote is in its home.
    EXPECT_TRUE(std::filesystem::exists(home->path() / "data"));
    EXPECT_EQ(writtenOutside(), std::vector<std::string>{});
    EXPECT_EQ(unexpectedInHome(), std::vector<std::string>{});
}

// A logout while the desktop's keyring is locked: the keyring refuses to
// delete the login, yet the next start (the keyring still locked) shows the
// welcome card and registers nothing, and once the user unlocks the keyring
// the running program deletes the old login.
TEST_F(WalkThroughEndToEnd, ALogoutWhileTheKeyringIsLockedIsNotUndoneByTheNextStart) {
    firstStartLogsIn();
    if (HasFatalFailure()) return;
    const std::string welcome = "card:" + framework::L10n::walkthroughWelcomeTitleAppname("Calvoria");
    auto& keyring = *apptest::desktop().keyring;
    auto flag = [this](const std::string& name) {
        std::ifstream in(home->path() / "flags" / name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };

    ASSERT_TRUE(apptest::route("DELETE", "/*", 200, ""));
    launch("logout");
    ASSERT_TRUE(waitUntil([this] { return contacts() == 1; }, 30s)) << childLog("logout");
    ASSERT_TRUE(keyring.lock()) << keyring.logTail();
    std::ofstream(home->path() / "flags" / "do-logout") << "";
    ASSERT_TRUE(waitFlag("logout-state", 120s)) << childLog("logout");
    EXPECT_EQ(flag("logout-state"), welcome);
    EXPECT_EQ(contacts(), 0u);
    quit();
    EXPECT_NE(ourItems().find("QZKeychainRESTUserData"), std::string::npos) << "the locked keyring kept the login";

    launch("second");
    ASSERT_TRUE(waitFlag("second-state", 120s)) << childLog("second");
    EXPECT_EQ(flag("second-state"), welcome) << "the logged-out login came back";
    EXPECT_EQ(contacts(), 0u);
    ASSERT_TRUE(keyring.unlock()) << keyring.logTail();
    EXPECT_TRUE(waitUntil(
        [this] {
            const auto items = ourItems();
            return items.find("QZKeychainRESTUserData") == std::string::npos &&
                   items.find("QZKeychainSIPUserData") == std::string::npos;
        },
        30s))
        << ourItems() << childLog("second");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(contacts(), 0u) << "the unlock logged the old account in again";
    quit();
    EXPECT_EQ(grants(), 2u) << "no login was asked for again";
}

// The local PBX of scripts/try-local.sh, as a person types it into the
// walkthrough: its routes answer every request of the login and the start
// (a wrong password included), SIP registers at its kamailio and the chat
// signs in at its prosody. A request without a route fails the test, so
// routes.json cannot drift from what the program asks.
class LocalPbxWalkThrough : public WalkThroughDriving {
protected:
    void SetUp() override {
        auto started = localpbx::LocalPbx::start();
        ASSERT_TRUE(started) << started.error();
        pbx = std::move(*started);
        const auto& ann = *localpbx::findLocalUser("ann");
        sip = &pbx->kamailio();
        chat = &pbx->prosody();
        server = pbx->restHost();
        restCa = pbx->caFile();
        sipUser = ann.number;
        chatUser = ann.login;
        loginUser = ann.login;
        rightPassword = ann.password;
        makeHome();
    }

    std::unique_ptr<localpbx::LocalPbx> pbx;
};

TEST_F(LocalPbxWalkThrough, AnnLogsInRegistersAndSignsInToTheChat) {
    // The routes themselves refuse the first, wrong password.
    std::ofstream(home->path() / "flags" / "route-ok") << "";
    launch("first");
    ASSERT_TRUE(waitFlag("walkthrough-done", 120s)) << childLog("first") << lastOfLog("default.pjsua.log", 12000);
    EXPECT_TRUE(waitUntil([this] { return contacts() == 1; }, 30s)) << contacts() << " contacts\n" << childLines();
    // Signed in at prosody (a program that sees no network, as in a
    // namespace with loopback only, signs off again a little later).
    EXPECT_TRUE(waitUntil([this] { return chat->logTail(2000).find("Authenticated as ann@localhost") != std::string::npos; },
                          30s))
        << chat->logTail(20);
    // Ben calls: the PBX names the call in its INVITE, and Ann's program
    // rings until Ben gives up.
    const auto ben = apptest::ringingCall("127.0.0.1:" + std::to_string(sip->udpPort()), sipUser, 2s);
    auto call = testsupport::Sipp::run(ben);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->exitCode, 0) << call->log;
    EXPECT_EQ(childLines().find("Without vl call id"), std::string::npos);
    // Every list the start sequence asked for had its route.
    EXPECT_EQ(pbx->unroutedRequests(), std::vector<std::string>{});
    quit();
    EXPECT_TRUE(waitUntil([this] { return contacts() == 0; }, 10s)) << "quit de-registers";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--e2e-child") == 0) return e2eChildMain();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
