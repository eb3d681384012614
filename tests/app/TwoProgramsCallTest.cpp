// Two programs on one machine against the local PBX of scripts/try-local.sh,
// as a person tries them: Ann (201) and Ben (202), each through app::run in a
// process of its own on a seeded home (this binary started again, with a
// driver in the program that types and clicks as the user does). The PBX's
// presence tells each program its own phone state and Ann that of Ben's key
// on her speed dial. Ann dials 202 from the call bar, Ben answers in the call
// window, and both engines keep receiving RTP for 40 s, past their own no-RTP
// time-out of 30 s (two programs that share one audio port lose that race);
// meanwhile the PBX's presence has both on the phone, Ben's key too. Ann hangs
// up; the PBX records the call, and each program's call history then starts
// with it: outgoing to 202 for Ann, received from 201 for Ben. Slow: it waits
// out the time-out.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <linphone/core.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "FlagFile.h"
#include "LocalPbx.h"
#include "SeededHome.h"
#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Models/CallItem.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/Shell/AppRun.h"
#include "app/ViewController/Anruf/Mac/MacCurrentCallView.h"
#include "app/ViewController/Anruf/Mac/TextFieldWrapperView.h"
#include "app/ViewController/Anruf/MacCallView.h"
#include "app/ViewController/iPad-Trial/MainViewController.h"
#include "testsupport/ChildProcess.h"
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
// This binary's argument that makes it the program.
constexpr const char* kPairChild = "--pair-child";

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

// "own=STATE 202=STATE": the program's own phone state and that of its
// colleague, as the PBX's presence notes set them ("-" before the program
// watches that number).
std::string pairPhoneStates(const std::string& colleague) {
    auto states = app::SIPPhoneStateManager::shared();
    if (!states) return "(none)";
    const auto watched = states->subscribedNumbers();
    return "own=" + std::string(app::logText(states->ownPhoneState())) + " " + colleague + "=" +
           (watched.count(colleague) ? std::string(app::logText(states->value(colleague))) : "-");
}

void startPairDriver() {
    if (!std::getenv(kPairFlags) || !std::getenv(kPairRole)) return;
    const std::string role = std::getenv(kPairRole);
    auto* timer = new QTimer(qApp);
    auto step = std::make_shared<int>(0);
    auto lastHistory = std::make_shared<std::string>();
    auto ticks = std::make_shared<int>(0);
    // Every phone state seen, in order, one per line.
    auto statesSeen = std::make_shared<std::string>();
    const std::string colleague = role == "answer" ? "201" : "202";
    QObject::connect(timer, &QTimer::timeout, qApp, [role, step, lastHistory, ticks, statesSeen, colleague] {
        if (++*ticks % 10 == 0) pairReportRtp();
        if (const auto states = pairPhoneStates(colleague); !statesSeen->ends_with(states + "\n"))
            pairWrite("states", *statesSeen += states + "\n");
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
        std::unique_ptr<testsupport::ChildProcess> process;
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
            if (!program->process) continue;
            program->process->stop();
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
        // A process of its own, started afresh as try-local.sh starts the
        // program: a forked copy of this one would share the engine's
        // random state with the other program, and both would send the same
        // Call-IDs and branches.
        std::map<std::string, std::optional<std::string>> environment;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CALVORIA_APP_GROUP_DIR"})
            environment[name] = std::nullopt;
        for (const auto& [name, value] : apptest::privateHomeEnvironment(program.home->path())) environment[name] = value;
        for (const auto& [name, value] : pbx->programEnvironment()) environment[name] = value;
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["PULSE_SERVER"] = pulse->serverAddress();
        environment["PULSE_SOURCE"] = "tone";
        environment[kPairFlags] = program.flags().string();
        environment[kPairRole] = role;
        testsupport::ChildProcess::Options options;
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
        options.args = {kPairChild};
        options.env = std::move(environment);
        options.logDir = program.home->path();
        options.name = "calvoria-" + program.login;
        // The program de-registers and signs off on SIGTERM.
        options.stopGrace = 10s;
        auto started = testsupport::ChildProcess::spawn(std::move(options));
        ASSERT_TRUE(started) << started.error();
        program.process = std::move(*started);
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
                const auto published = pbx->publishPresence();
                EXPECT_TRUE(published) << published.error();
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

    // The Call-ID of `number`'s REGISTER, as kamailio logs it.
    std::string registerCallId(const std::string& number) {
        const auto log = pbx->kamailio().logTail(20000);
        const auto end = log.rfind(" for " + number + "\n");
        const auto begin = log.rfind("REGISTER dialog ", end);
        if (end == std::string::npos || begin == std::string::npos) return "(none for " + number + ")";
        return log.substr(begin + 16, end - begin - 16);
    }
    // The program's last "own=STATE NUMBER=STATE" line.
    static std::string lastStates(const Program& program) {
        auto all = flag(program, "states");
        if (all.ends_with('\n')) all.pop_back();
        return all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
    }
    // The program's own phone state now, or (`field` 1) its colleague's:
    // "available", "onPhone" (in a call), or how the program logs any other.
    static std::string phoneState(const Program& program, int field) {
        std::istringstream words(lastStates(program));
        std::string word;
        for (int i = 0; i <= field; ++i) words >> word;
        const auto state = word.substr(word.find('=') + 1);
        if (state == app::logText(app::SIPPhoneState::available)) return "available";
        if (state == app::logText(app::SIPPhoneState::unavailable)) return "onPhone";
        return state;
    }
    static std::string ownState(const Program& program) { return phoneState(program, 0); }
    // Ben's speed-dial key in Ann's program.
    std::string bensKey() const { return phoneState(ann, 1); }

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
    // Each program names its requests apart (the same Call-ID and branch
    // from both made the proxy answer one program's SUBSCRIBE as a
    // retransmission of the other's).
    EXPECT_NE(registerCallId("201"), registerCallId("202"));
    // The PBX's presence tells each program its own state, and Ann that of
    // Ben's key on her speed dial.
    ASSERT_TRUE(waitFor([&] {
        return ownState(ann) == "available" && ownState(ben) == "available" && bensKey() == "available";
    }, 30s)) << flag(ann, "states") << flag(ben, "states") << pbx->kamailio().logTail(20);

    apptest::writeFlagFile(ann.flags() / "go-dial");
    ASSERT_TRUE(waitFor([&] { return !flag(ben, "ringing").empty(); }, 30s)) << "Ben's call window rings";
    // By name once Ben's program has the PBX's colleagues, else by number.
    EXPECT_TRUE(flag(ben, "ringing") == "Ann Adler" || flag(ben, "ringing") == "201") << flag(ben, "ringing");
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

    // Both are on the phone, as the PBX's presence says, and Ben's key
    // shows it on Ann's speed dial.
    EXPECT_TRUE(waitFor([&] {
        return ownState(ann) == "onPhone" && ownState(ben) == "onPhone" && bensKey() == "onPhone";
    }, 5s)) << flag(ann, "states") << flag(ben, "states");

    apptest::writeFlagFile(ann.flags() / "do-hangup");
    ASSERT_TRUE(waitFor([&] { return rtp(ann).calls == 0 && rtp(ben).calls == 0; }, 20s))
        << "Ann: " << flag(ann, "rtp") << ", Ben: " << flag(ben, "rtp");
    // Each history reloads after the call and starts with it.
    EXPECT_TRUE(waitFor([&] { return flag(ann, "history").rfind("outgoing 202|", 0) == 0; }, 30s))
        << flag(ann, "history") << "\nseeded: " << seededAnn;
    EXPECT_TRUE(waitFor([&] { return flag(ben, "history").rfind("incoming 201|", 0) == 0; }, 30s))
        << flag(ben, "history");
    EXPECT_TRUE(waitFor([&] {
        return ownState(ann) == "available" && ownState(ben) == "available" && bensKey() == "available";
    }, 10s)) << flag(ann, "states") << flag(ben, "states");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kPairChild) == 0) {
        char name[] = "Calvoria";
        char* programArgs[] = {name, nullptr};
        return app::run(1, programArgs);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
