// Two programs on one machine against the local PBX of scripts/try-local.sh,
// as a person tries them: Ann (201) and Ben (202), each through app::run in a
// process of its own on a seeded home (this binary forked, with a driver in
// the program that types and clicks as the user does). Ann dials 202 from the
// call bar, Ben answers in the call window, and both engines keep receiving
// RTP for 40 s, past their own no-RTP time-out of 30 s (two programs that
// share one audio port lose that race). Ann hangs up; the PBX records the
// call, and each program's call history then starts with it: outgoing to
// 202 for Ann, received from 201 for Ben. Slow: it waits out the time-out.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <linphone/core.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "FlagFile.h"
#include "LocalPbx.h"
#include "SeededHome.h"
#include "app/Models/CallItem.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/Shell/AppRun.h"
#include "app/ViewController/Anruf/Mac/MacCurrentCallView.h"
#include "app/ViewController/Anruf/Mac/TextFieldWrapperView.h"
#include "app/ViewController/Anruf/MacCallView.h"
#include "app/ViewController/iPad-Trial/MainViewController.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/TempDir.h"
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPStack.h>
#include <pjsipkit/SIPUserAgent.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kPairFlags = "CALVORIA_PAIR_DRIVER_FLAGS";
// "dial NUMBER" or "answer".
constexpr const char* kPairRole = "CALVORIA_PAIR_DRIVER_ROLE";

// --- the driver (in each program's process) ---------------------------------------------

std::filesystem::path pairFlag(const std::string& name) { return std::filesystem::path(std::getenv(kPairFlags)) / name; }
void pairWrite(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(pairFlag(name), text); }
bool pairHas(const std::string& name) { return std::filesystem::exists(pairFlag(name)); }

app::MacCurrentCallView* pairCallWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* view : top->findChildren<app::MacCurrentCallView*>())
            if (!view->inlineAnswerAndTextButtons() && view->isVisible()) return view;
    }
    return nullptr;
}
QAbstractButton* pairShownButton(const char* name) {
    auto* view = pairCallWindow();
    auto* button = view ? view->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    return button && button->isVisibleTo(view) && button->isEnabled() ? button : nullptr;
}
app::MainViewController* pairMain() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* main = qobject_cast<app::MainViewController*>(widget); main && main->macCallView() && main->isVisible())
            return main;
    return nullptr;
}

// "calls N received M": the engine's calls and the RTP packets they got.
void pairReportRtp() {
    sip::SIPDispatch::async([] {
        auto* stack = sip::SIPUserAgent::shared()->stack();
        LinphoneCore* core = stack ? stack->core() : nullptr;
        if (!core) return;
        int calls = 0;
        std::uint64_t received = 0;
        for (const bctbx_list_t* it = linphone_core_get_calls(core); it; it = bctbx_list_next(it)) {
            ++calls;
            if (LinphoneCallStats* stats = linphone_call_get_audio_stats(static_cast<LinphoneCall*>(bctbx_list_get_data(it)))) {
                if (const rtp_stats_t* rtp = linphone_call_stats_get_rtp_stats(stats)) received += rtp->packet_recv;
                linphone_call_stats_unref(stats);
            }
        }
        pairWrite("rtp", "calls " + std::to_string(calls) + " received " + std::to_string(received));
    });
}

// The history as the program holds it: "status number" per call, "|"-joined.
std::string pairHistory() {
    const auto items = app::CallHistoryItemManager::shared().lastCachedCallHistoryItems();
    if (!items) return "(none)";
    std::string text;
    for (const auto& item : *items)
        text += (text.empty() ? "" : "|") + std::string(app::CallItem::statusName(item->status)) + " " + item->displayNumber;
    return text;
}

void startPairDriver() {
    if (!std::getenv(kPairFlags) || !std::getenv(kPairRole)) return;
    const std::string role = std::getenv(kPairRole);
    auto* timer = new QTimer(qApp);
    auto step = std::make_shared<int>(0);
    auto lastHistory = std::make_shared<std::string>();
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [role, step, lastHistory, ticks] {
        if (++*ticks % 10 == 0) pairReportRtp();
        if (const auto history = pairHistory(); history != *lastHistory) pairWrite("history", *lastHistory = history);
        if (*step == 0 && role.rfind("dial ", 0) == 0) {
            auto* main = pairMain();
            if (!main || !pairHas("go-dial")) return;
            auto* field = main->macCallView()->numberField();
            QTest::keyClicks(field, QString::fromStdString(role.substr(5)));
            QTest::keyClick(field, Qt::Key_Return);
            pairWrite("dialled");
            ++*step;
        } else if (*step == 0 && role == "answer") {
            auto* view = pairCallWindow();
            auto* name = view ? view->findChild<QLabel*>(QStringLiteral("nameLabel")) : nullptr;
            auto* accept = pairShownButton("wideAcceptButton");
            if (!name || name->text().isEmpty() || !accept) return;
            pairWrite("ringing", name->text().toStdString());
            accept->click();
            ++*step;
        } else if (*step == 1 && pairHas("do-hangup")) {
            auto* hangUp = pairShownButton("wideHangUpButton");
            if (!hangUp) return;
            hangUp->click();
            ++*step;
        }
    });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(startPairDriver)

// --- the test ----------------------------------------------------------------------------

struct RtpSeen {
    int calls = -1;
    std::uint64_t received = 0;
};

class TwoProgramsCall : public testing::Test {
protected:
    struct Program {
        std::string login;
        std::optional<testsupport::TempDir> home;
        pid_t pid = -1;
        std::filesystem::path flags() const { return home->path() / "flags"; }
    };

    void SetUp() override {
        auto started = localpbx::LocalPbx::start();
        ASSERT_TRUE(started) << started.error();
        pbx = std::move(*started);
        testsupport::PulseAudioServer::Options audio;
        audio.toneSources = {{"tone", 440}};
        auto sound = testsupport::PulseAudioServer::start(audio);
        ASSERT_TRUE(sound) << sound.error();
        pulse = std::move(*sound);
    }
    void TearDown() override {
        for (auto* program : {&ann, &ben}) {
            if (program->pid <= 0) continue;
            ::kill(program->pid, SIGTERM);
            for (int i = 0; i < 200 && ::waitpid(program->pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
            ::kill(program->pid, SIGKILL);
            ::waitpid(program->pid, nullptr, 0);
            if (HasFailure()) std::cerr << program->login << "'s log:\n" << logTail(*program) << "\n";
        }
        if (HasFailure() && pbx) std::cerr << pbx->kamailio().logTail(40) << "\n";
    }

    void launch(Program& program, const std::string& role) {
        program.login = localpbx::findLocalUser(role == "answer" ? "ben" : "ann")->login;
        auto made = testsupport::TempDir::create("pair-" + program.login);
        ASSERT_TRUE(made);
        program.home.emplace(std::move(*made));
        std::filesystem::create_directories(program.flags());
        const auto& user = *localpbx::findLocalUser(program.login);
        ASSERT_TRUE(apptest::seedLoggedInHome(program.home->path(), pbx->seededLogin(user), pbx->programEnvironment()));
        auto environment = pbx->programEnvironment();
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["PULSE_SERVER"] = pulse->serverAddress();
        environment["PULSE_SOURCE"] = "tone";
        environment[kPairFlags] = program.flags().string();
        environment[kPairRole] = role;
        const auto home = program.home->path();
        program.pid = ::fork();
        ASSERT_GE(program.pid, 0);
        if (program.pid == 0) {
            apptest::usePrivateHome(home, environment);
            char name[] = "Calvoria";
            char* argv[] = {name, nullptr};
            ::_exit(app::run(1, argv));
        }
    }

    // Polls `done`; meanwhile the PBX's recorded calls reach the history
    // routes twice a second, as the local PBX's own loop keeps them.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        auto nextRecording = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (std::chrono::steady_clock::now() >= nextRecording) {
                nextRecording = std::chrono::steady_clock::now() + 500ms;
                const auto recorded = pbx->recordCalls();
                EXPECT_TRUE(recorded) << recorded.error();
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    bool registered(const std::string& number) {
        auto found = pbx->kamailio().registeredContacts(number);
        return found && found->size() == 1;
    }
    static std::string flag(const Program& program, const std::string& name) {
        return apptest::readFlagFile(program.flags() / name);
    }
    static RtpSeen rtp(const Program& program) {
        RtpSeen seen;
        std::istringstream in(flag(program, "rtp"));
        std::string word;
        in >> word >> seen.calls >> word >> seen.received;
        return seen;
    }
    static std::string logTail(const Program& program) {
        std::string all;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(program.home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() != "default.app.log") continue;
            const auto text = apptest::readFlagFile(it->path());
            all += text.size() > 4000 ? text.substr(text.size() - 4000) : text;
        }
        return all;
    }

    std::unique_ptr<localpbx::LocalPbx> pbx;
    std::unique_ptr<testsupport::PulseAudioServer> pulse;
    Program ann, ben;
};

TEST_F(TwoProgramsCall, AnnCallsBenAudioFlowsBothWaysPastTheNoRtpTimeoutAndBothHistoriesShowTheCall) {
    ASSERT_NO_FATAL_FAILURE(launch(ben, "answer"));
    ASSERT_NO_FATAL_FAILURE(launch(ann, "dial 202"));
    ASSERT_TRUE(waitFor([&] { return registered("201") && registered("202"); }, 90s)) << pbx->kamailio().logTail(20);
    ASSERT_TRUE(waitFor([&] { return flag(ann, "history") != "" && flag(ann, "history") != "(none)"; }, 60s))
        << "Ann's history loads at the start";
    const auto seededAnn = flag(ann, "history");

    apptest::writeFlagFile(ann.flags() / "go-dial");
    ASSERT_TRUE(waitFor([&] { return !flag(ben, "ringing").empty(); }, 30s)) << "Ben's call window rings";
    EXPECT_EQ(flag(ben, "ringing"), "Ann Adler");
    ASSERT_TRUE(waitFor([&] { return rtp(ann).received > 0 && rtp(ben).received > 0; }, 20s))
        << "Ann: " << flag(ann, "rtp") << ", Ben: " << flag(ben, "rtp");

    // Past the engines' no-RTP time-out: still one call each, and the
    // packets keep coming (50 a second at 20 ms a packet).
    const auto annBefore = rtp(ann), benBefore = rtp(ben);
    std::this_thread::sleep_for(40s);
    const auto annAfter = rtp(ann), benAfter = rtp(ben);
    EXPECT_EQ(annAfter.calls, 1) << flag(ann, "rtp");
    EXPECT_EQ(benAfter.calls, 1) << flag(ben, "rtp");
    EXPECT_GT(annAfter.received, annBefore.received + 1500) << "Ann hears Ben";
    EXPECT_GT(benAfter.received, benBefore.received + 1500) << "Ben hears Ann";

    apptest::writeFlagFile(ann.flags() / "do-hangup");
    ASSERT_TRUE(waitFor([&] { return rtp(ann).calls == 0 && rtp(ben).calls == 0; }, 20s))
        << "Ann: " << flag(ann, "rtp") << ", Ben: " << flag(ben, "rtp");
    // Each history reloads after the call and starts with it.
    EXPECT_TRUE(waitFor([&] { return flag(ann, "history").rfind("outgoing 202|", 0) == 0; }, 30s))
        << flag(ann, "history") << "\nseeded: " << seededAnn;
    EXPECT_TRUE(waitFor([&] { return flag(ben, "history").rfind("incoming 201|", 0) == 0; }, 30s))
        << flag(ben, "history");
}

}  // namespace
