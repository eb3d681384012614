// The walkthrough end to end: the program through app::run in a process of
// its own per start (this binary re-run as a driver), in a fresh home on
// Qt's offscreen platform, against the HTTPS test PBX and kamailio.
// First start: the cards typed by the driver (a wrong, then the right
// password), SIP activating itself, the contacts question, the crash choice,
// Done. Second start: no walkthrough and no new password grant. Third
// start: the logout revokes the token at the PBX.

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

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "PbxRequests.h"
#include "PbxServer.h"
#include "app/Service/LogoutService.h"
#include "app/Shell/AppRun.h"
#include "app/WalkThrough/SelectCardPage.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "app/Shell/RestTrustSetting.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

// Runs one binary in two roles: started plainly it is the gtest parent, started with --e2e-child
// it is the real program steered from inside by Qt timers. The parent picks the script through
// environment variables, and progress passes through files in a shared flags directory. The child
// reports each stage there, and the parent creates route-ok once the PBX will accept the password.
// The child's answers come from the routes the parent installs, so a route must be in place before
// the step that needs it. All starts share one home, so the later ones build on what the first one
// stored.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// These names are the contract between the two roles: launch() sets them and the driver reads them
// with getenv, so both sides must use the same constants.
constexpr const char* kE2EMode = "CALVORIA_E2E_MODE";
constexpr const char* kE2EFlags = "CALVORIA_E2E_FLAGS";
constexpr const char* kE2EServer = "CALVORIA_E2E_SERVER";
constexpr const char* kE2ECa = "CALVORIA_E2E_CA";
constexpr const char* kE2ESipUser = "anna7a";
// Used for kamailio's SIP user and for the chat account on prosody, and sent to the program as
// imPassword in the auth info, so the three stay in step.
constexpr const char* kE2ESipPassword = "Chat-Pw7";

// --- the driver (child) ------------------------------------------------------------

std::filesystem::path e2eFlag(const std::string& name) { return std::filesystem::path(std::getenv(kE2EFlags)) / name; }
// Opening the stream truncates, so writing a flag again replaces its text. With empty text the
// file is still created, and its existence alone is the signal.
void e2eWriteFlag(const std::string& name, const std::string& text = {}) { std::ofstream(e2eFlag(name)) << text; }

// Gives null both before a walkthrough exists and after it was dismissed, which is why the state
// flags can report "none" for either.
std::shared_ptr<uikit::CardPageItem> e2eCard() {
    auto* presenter = app::WalkThroughManager::currentPagePresenter();
    return presenter && !presenter->isDismissed() ? presenter->currentItem() : nullptr;
}
bool e2eCardIs(const std::string& title) { return e2eCard() && e2eCard()->title == QString::fromStdString(title); }
// Sends real key events, so the text runs through the field's own input handling, and Return then
// submits the card. On a card without a text field it does nothing.
void e2eType(const QString& text) {
    auto* page = dynamic_cast<app::TextFieldBulletinPage*>(e2eCard().get());
    if (!page || !page->textField()) return;
    QTest::keyClicks(page->textField(), text);
    QTest::keyClick(page->textField(), Qt::Key_Return);
}

// The first start's script: each step waits for its card, then acts.
std::vector<std::function<bool()>> e2eFirstStartSteps() {
    using framework::L10n;
    auto passwordCards = std::make_shared<int>(0);
    // The timer calls the current step again until it returns true, so a step must check its card
    // before acting and must bear being repeated. The order is the order of the cards. The
    // position in this list is also the number in the step-N flags, counted from 0.
    return {
        [] {
            if (!e2eCardIs(L10n::walkthroughWelcomeTitleAppname("Calvoria"))) return false;
            e2eCard()->actionButton()->click();
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::pleaseInsertUsername())) return false;
            e2eType("ann");
            return true;
        },
        [] {
            if (!e2eCardIs(L10n::chooseServerMessageText()) || !e2eCard()->alternativeButton()) return false;
            // The server choice and the server entry carry the same title, so the title alone
            // cannot tell them apart. This step takes the card that has an alternative button and
            // no text field.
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
            // Says only that the password was typed. The parent then waits for the request itself
            // to reach the PBX before it changes the token route.
            e2eWriteFlag("wrong-sent");
            return true;
        },
        [] {
            // The password card has the same title before and after the refusal; the description
            // text is what marks the refused state.
            if (!e2eCardIs(L10n::pleaseInsertPassword()) || !e2eCard()->attributedDescriptionText) return false;
            // Until the parent has replaced the 401 route, the right password would be refused as
            // well.
            if (!std::filesystem::exists(e2eFlag("route-ok"))) return false;
            e2eType("right");
            return true;
        },
        [] {
            // The contacts card asks the address-book question; allow.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // findChildren does not return the object it is called on, so a message box that
                // is itself a top-level widget is added separately.
                QList<QMessageBox*> boxes = top->findChildren<QMessageBox*>();
                if (auto* self = qobject_cast<QMessageBox*>(top)) boxes.append(self);
                for (QMessageBox* box : boxes) {
                    if (!box->isVisible()) continue;
                    for (QAbstractButton* button : box->buttons())
                        if (box->buttonRole(button) == QMessageBox::AcceptRole) button->click();
                    // One visible box is answered per tick. Whatever the answer changed is looked
                    // at afresh on the next tick.
                    return false;
                }
            }
            // Returns false after the click, because this step ends only at the crash card. The
            // contacts card, its question box and the crash card are all handled by repeated calls
            // of the same step.
            if (e2eCardIs(L10n::conctactsPermissionTitle()) && e2eCard()->actionButton()->isEnabled()) {
                e2eCard()->actionButton()->click();
                return false;
            }
            if (!e2eCardIs(L10n::crashReports())) return false;
            auto* choice = dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(e2eCard().get());
            // The selection comes first and the action button then confirms it, so the step waits
            // until the choice buttons exist.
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

// Q_COREAPP_STARTUP_FUNCTION has this called while the application object is being constructed,
// before the event loop runs. It therefore only arms timers, and all work on widgets happens in
// their callbacks. Any mode other than "second" and "logout" gets the first start's script.
void e2eStartScript() {
    const char* mode = std::getenv(kE2EMode);
    if (!mode) return;
    if (std::strcmp(mode, "second") == 0) {
        // The user brings the window forward, as a desktop session does.
        QTimer::singleShot(500, qApp, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible()) top->activateWindow();
        });
        // A single look after 4 s, not a poll: the file holds "none" or "card:" with the title,
        // and the parent compares that text.
        QTimer::singleShot(4000, qApp, [] {
            auto card = e2eCard();
            e2eWriteFlag("second-state", card ? "card:" + card->title.toStdString() : "none");
        });
        return;
    }
    if (std::strcmp(mode, "logout") == 0) {
        // The logout as the settings' account page calls it.
        QTimer::singleShot(2000, qApp, [] {
            app::LogoutService::shared().logout(false, false, [] {
                // Goes through the main queue before starting the timer, so the timer and the card
                // lookup do not depend on the thread the logout completes on. The parent only
                // waits for the file to appear; the text in it is not compared.
                platform::MainQueue::async([] {
                    QTimer::singleShot(3000, qApp, [] {
                        auto card = e2eCard();
                        e2eWriteFlag("logout-state", card ? "card:" + card->title.toStdString() : "none");
                    });
                });
            });
        });
        return;
    }
    // The list and the position are shared pointers captured by value, so they live on in the
    // timer's callback after this function has returned.
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(e2eFirstStartSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        auto card = e2eCard();
        QString boxes;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) boxes += QStringLiteral(" [%1:%2]").arg(top->metaObject()->className(), top->objectName());
        // Overwritten on each tick with the card and the visible windows. childLog() prints it, so
        // a run that timed out shows where the script was waiting.
        e2eWriteFlag("current", (card ? card->title.toStdString() : std::string("none")) + boxes.toStdString());
        if ((*steps)[*next]()) {
            // The highest number present tells how far the script came: step-4 without step-5
            // means the wrong password was sent and the right one was not yet typed.
            e2eWriteFlag("step-" + std::to_string(*next));
            ++*next;
        }
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(e2eStartScript)

int e2eChildMain() {
    app::ServiceEnvironment environment;
    // Lets the program verify the HTTPS test PBX against the test's own CA file.
    environment.restOptions.transport.caFile = std::filesystem::path(std::getenv(kE2ECa));
    char name[] = "Calvoria";
    // The program gets only its name as an argument, so --e2e-child never reaches its own command
    // line handling.
    char* argv[] = {name, nullptr};
    return app::run(1, argv, std::move(environment));
}

// --- the test (parent) -------------------------------------------------------------

class WalkThroughEndToEnd : public testing::Test {
protected:
    // The CA comes first because both servers are started with it. A failed ASSERT here skips the
    // test body, but TearDown still runs and must cope with members that were never set.
    void SetUp() override {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        kamailioCa = std::move(*ca);
        auto server = testsupport::KamailioServer::start(*kamailioCa, {.user = kE2ESipUser, .password = kE2ESipPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        // The chat account of the auth info; the program dials the standard port.
        testsupport::ProsodyServer::Options chatOptions;
        chatOptions.port = 5222;
        auto chat = testsupport::ProsodyServer::start(*kamailioCa, chatOptions);
        ASSERT_TRUE(chat) << chat.error();
        prosody = std::move(*chat);
        ASSERT_TRUE(prosody->registerUser("anna", kE2ESipPassword));
        // The test compares exact numbers of token requests, so it has to begin with a reset PBX.
        ASSERT_TRUE(apptest::resetPbx());
        auto made = testsupport::TempDir::create("e2e");
        ASSERT_TRUE(made);
        home.emplace(std::move(*made));
        // Must exist before the child starts, because opening a flag file does not create its
        // directory.
        std::filesystem::create_directories(home->path() / "flags");
    }
    void TearDown() override {
        // Reached with a live child when an ASSERT left the test early. The check matters: kill
        // with -1 would signal every process this user may signal. Waiting afterwards reaps the
        // child before the home directory is destroyed.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (HasFailure() && kamailio) std::cerr << kamailio->logTail(30) << "\n";
    }
    // Starts the program as this binary's driver in `mode`.
    void launch(const std::string& mode) {
        const auto root = home->path().string();
        const auto runtime = home->path() / ("run-" + mode);
        std::filesystem::create_directories(runtime);
        // The XDG runtime directory must be accessible to its owner only.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // The complete environment of the child, not an addition to the parent's: only PATH is
        // taken over below. Data, config, cache and state directories are the same for every mode,
        // which carries the login from start to start; only the runtime directory differs.
        std::vector<std::string> env{"HOME=" + root,
                                     "XDG_DATA_HOME=" + root + "/data",
                                     "XDG_CONFIG_HOME=" + root + "/config",
                                     "XDG_CACHE_HOME=" + root + "/cache",
                                     "XDG_STATE_HOME=" + root + "/state",
                                     "XDG_RUNTIME_DIR=" + runtime.string(),
                                     "QT_QPA_PLATFORM=offscreen",
                                     std::string(kE2EMode) + "=" + mode,
                                     std::string(kE2EFlags) + "=" + (home->path() / "flags").string(),
                                     std::string(kE2EServer) + "=" + apptest::serverHost(),
                                     std::string(kE2ECa) + "=" + apptest::pbx().server->caFile().string(),
                                     std::string(app::kChatCaFileVariable) + "=" + prosody->caFile().string()};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        // Holds pointers into the strings of env, so env must not change from here until the
        // spawn. The list has to end with a null pointer.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The spawned process is still this binary when it resolves the link, so the path leads
        // back to the same executable.
        std::string self = "/proc/self/exe", flag = "--e2e-child";
        char* argv[] = {self.data(), flag.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto out = (home->path() / ("child-" + mode + ".log")).string();
        // File actions run in the order they are added: stdout is opened on the log first, and
        // stderr is then made a copy of it, so both end up in one file.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        ASSERT_EQ(::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // SIGTERM and the program's normal quit.
    void quit() {
        ::kill(pid, SIGTERM);
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child is still running, so the loop ends as
        // soon as it exits and waits at most about 500 × 20 ms = 10 s.
        for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        // A reaped pid can be given to another process, so it must not be left for TearDown to
        // signal.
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
    // Counts the matching lines in kamailio's log since the server started. It shows that a
    // REGISTER arrived, not how it was answered.
    int registersSeen() {
        const auto text = kamailio->process().stderrText();
        int n = 0;
        for (auto at = text.find("REGISTER received for"); at != std::string::npos;
             at = text.find("REGISTER received for", at + 1))
            ++n;
        return n;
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
        // Keeps the end of the text, where the newest output is.
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }
    // The program's own log lines about registration and activity.
    std::string childLines() {
        std::string out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home->path())) {
            if (!entry.is_regular_file()) continue;
            const auto name = entry.path().filename().string();
            // Takes files with "log" or "Log" in their name at any depth under the home, which
            // includes the child-*.log output.
            if (name.find("log") == std::string::npos && name.find("Log") == std::string::npos) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (line.find("egist") != std::string::npos || line.find("ctive") != std::string::npos)
                    out += entry.path().filename().string() + ": " + line.substr(0, 220) + "\n";
        }
        return out.size() > 8000 ? out.substr(out.size() - 8000) : out;
    }
    // The chat engine started after the start sequence's chat step began
    // (the program's own log).
    bool chatStartedAfterStartStep() {
        std::string text;
        // The program may add or remove files while the tree is being walked. With the error code
        // a failed step ends the loop instead of throwing, and the polling caller tries again.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() != "default.app.log") continue;
            std::ifstream in(it->path());
            text.assign((std::istreambuf_iterator<char>(in)), {});
        }
        // Both texts must match the program's log exactly, spelling included. The second search
        // begins at the first match, so a handler registered only before the chat step does not
        // count.
        const auto step = text.find("Initialize Cache an Startup IM");
        return step != std::string::npos && text.find("Successfull Register MessageHandler", step) != std::string::npos;
    }
    // Counts every POST to the token path whatever its answer, so a refused password counts like
    // an accepted one.
    std::size_t grants() { return apptest::pbxRequestsTo("POST", "/oauth/token").size(); }

    // Members are destroyed in reverse order: the home goes first, then the servers, and the CA
    // they were started with last.
    std::unique_ptr<testsupport::TestCa> kamailioCa;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::unique_ptr<testsupport::ProsodyServer> prosody;
    std::optional<testsupport::TempDir> home;
    // -1 means that no child is running; launch() sets it, quit() clears it.
    pid_t pid = -1;
};

TEST_F(WalkThroughEndToEnd, FirstStartSecondStartAndLogout) {
    // kamailio's port is known only at run time, so it is put into the sipServer value. The chat
    // server's name carries no port, which is why prosody has to listen on the standard one.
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
    ASSERT_TRUE(waitFlag("wrong-sent", 60s)) << childLog("first");
    // The flag can appear before the request has arrived. Switching the route earlier could answer
    // the wrong password with a token.
    ASSERT_TRUE(waitUntil([this] { return grants() == 1; }, 20s));
    ASSERT_TRUE(apptest::route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc1", "ref1")));
    // Written only after the 200 route is in place, since it releases the step that types the
    // right password.
    std::ofstream(home->path() / "flags" / "route-ok") << "";
    ASSERT_TRUE(waitFlag("walkthrough-done", 60s)) << childLog("first");
    // One refused and one accepted password: 1 + 1 = 2. The second start must leave this number
    // unchanged.
    EXPECT_EQ(grants(), 2u);
    ASSERT_TRUE(waitUntil([this] { return registersSeen() >= 1; }, 30s)) << childLines();
    // The start sequence started the chat with the account the login stored.
    EXPECT_TRUE(waitUntil([this] { return chatStartedAfterStartStep(); }, 30s)) << childLines();
    // Each start ends before the next begins, because they share the home and pid can hold only
    // one child.
    quit();

    launch("second");
    ASSERT_TRUE(waitFlag("second-state", 60s)) << childLog("second");
    std::ifstream state(home->path() / "flags" / "second-state");
    std::string shown((std::istreambuf_iterator<char>(state)), {});
    EXPECT_EQ(shown, "none") << "no walkthrough on the second start";
    // Registering again at this start waits for the application's
    // activation, which Qt's offscreen platform does not report; what the
    // walkthrough owns is checked here: no card and no new password grant.
    EXPECT_EQ(grants(), 2u) << "the stored login, no new password grant";
    quit();

    // Log out: the token is revoked at the PBX.
    ASSERT_TRUE(apptest::route("DELETE", "/*", 200, ""));
    launch("logout");
    ASSERT_TRUE(waitFlag("logout-state", 60s)) << childLog("logout");
    std::size_t revocations = 0;
    // If the request list cannot be read, the count stays 0 and the expectation below fails.
    if (auto all = apptest::pbx().server->requests())
        for (const auto& request : *all) revocations += request.method == "DELETE";
    EXPECT_GE(revocations, 1u);
    quit();

    // Everything the program wrote is in its home.
    EXPECT_TRUE(std::filesystem::exists(home->path() / "data"));
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before GoogleTest is initialised, so the child runs the program and no tests.
    if (argc >= 2 && std::strcmp(argv[1], "--e2e-child") == 0) return e2eChildMain();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
