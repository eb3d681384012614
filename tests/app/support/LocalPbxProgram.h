#pragma once
// A program started against the local PBX as scripts/try-local.sh starts
// it: app::run in a process of its own (the test binary started again with
// kProgramArgument), on a seeded, logged-in home of one of the PBX's users,
// offscreen, with a PulseAudio server of the test's for its sound. A driver
// in that process (the test's own, run at the application's start) acts as
// the user and talks with the test through flag files in flags(). The
// helpers below serve both sides.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <linphone/core.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "FlagFile.h"
#include "LocalPbx.h"
#include "SeededHome.h"
#include "app/Shell/AppRun.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PulseAudioServer.h"
#include "testsupport/TempDir.h"
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPStack.h>
#include <pjsipkit/SIPUserAgent.h>

namespace apptest {

// This binary's argument that makes it the program.
inline constexpr const char* kProgramArgument = "--local-pbx-program";

// For main(): runs the program when this binary was started as one.
inline std::optional<int> runAsLocalPbxProgram(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kProgramArgument) != 0) return std::nullopt;
    char name[] = "Calvoria";
    char* programArgs[] = {name, nullptr};
    return app::run(1, programArgs);
}

// --- the driver's side (in the program's process) ------------------------------------

// The call window's panel, when one is on screen.
inline app::MacCurrentCallView* shownCallWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* view : top->findChildren<app::MacCurrentCallView*>())
            if (!view->inlineAnswerAndTextButtons() && view->isVisible()) return view;
    }
    return nullptr;
}

// The call window's button of that object name, when shown and enabled.
inline QAbstractButton* shownCallButton(const char* name) {
    auto* view = shownCallWindow();
    auto* button = view ? view->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    return button && button->isVisibleTo(view) && button->isEnabled() ? button : nullptr;
}

// The main window once it shows the call bar.
inline app::MainViewController* shownMainWindow() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* main = qobject_cast<app::MainViewController*>(widget); main && main->macCallView() && main->isVisible())
            return main;
    return nullptr;
}

// Hands `report` "calls N received M" on the SIP worker: the engine's calls
// and the RTP packets they received.
template <class Report>
void reportEngineRtp(Report report) {
    sip::SIPDispatch::async([report] {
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
        report("calls " + std::to_string(calls) + " received " + std::to_string(received));
    });
}

// What reportEngineRtp wrote, read back.
struct RtpSeen {
    int calls = -1;
    std::uint64_t received = 0;
};
inline RtpSeen readRtpSeen(const std::string& text) {
    RtpSeen seen;
    std::istringstream in(text);
    std::string word;
    in >> word >> seen.calls >> word >> seen.received;
    return seen;
}

// --- the test's side ---------------------------------------------------------------------

struct LocalPbxProgram {
    std::string login;
    std::optional<testsupport::TempDir> home;
    std::unique_ptr<testsupport::ChildProcess> process;
    std::optional<testsupport::ChildProcess::Options> started_;
    std::filesystem::path flags() const { return home->path() / "flags"; }
    std::string flag(const std::string& name) const { return readFlagFile(flags() / name); }

    // Starts the program of the PBX's user `login` with `environment` on
    // top (the driver's settings); its flags() folder is named to the
    // driver by `flagsVariable`.
    testsupport::Status launch(localpbx::LocalPbx& pbx, const testsupport::PulseAudioServer& pulse,
                               const std::string& user, const char* flagsVariable,
                               const std::map<std::string, std::string>& environment) {
        const auto* found = localpbx::findLocalUser(user);
        if (!found) return testsupport::Error{"no local user " + user};
        login = found->login;
        auto made = testsupport::TempDir::createInMemory("program-" + login);
        if (!made) return testsupport::Error{made.error()};
        home.emplace(std::move(*made));
        std::filesystem::create_directories(flags());
        if (!seedLoggedInHome(home->path(), pbx.seededLogin(*found), pbx.programEnvironment()))
            return testsupport::Error{"the home of " + login + " could not be seeded"};
        // A process of its own, started afresh: a forked copy of the test
        // would share the engine's random state with any other program of
        // the test, and both would send the same Call-IDs and branches.
        std::map<std::string, std::optional<std::string>> variables;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CALVORIA_APP_GROUP_DIR"})
            variables[name] = std::nullopt;
        for (const auto& [name, value] : privateHomeEnvironment(home->path())) variables[name] = value;
        for (const auto& [name, value] : pbx.programEnvironment()) variables[name] = value;
        variables["QT_QPA_PLATFORM"] = "offscreen";
        variables["PULSE_SERVER"] = pulse.serverAddress();
        variables[flagsVariable] = flags().string();
        for (const auto& [name, value] : environment) variables[name] = value;
        testsupport::ChildProcess::Options options;
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
        options.args = {kProgramArgument};
        options.env = std::move(variables);
        options.logDir = home->path();
        options.name = "calvoria-" + login;
        // The program de-registers and signs off on SIGTERM.
        options.stopGrace = std::chrono::seconds(10);
        started_ = options;
        return relaunch();
    }

    // Starts the program again on the same home with the same settings
    // (once the last start's process has stopped), as a user starts it again.
    testsupport::Status relaunch() {
        if (!started_) return testsupport::Error{"the program of " + login + " was never launched"};
        auto started = testsupport::ChildProcess::spawn(*started_);
        if (!started) return testsupport::Error{started.error()};
        process = std::move(*started);
        return {};
    }

    // The end of the program's own log, for a failure's message.
    std::string logTail() const {
        std::string all;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(home->path(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() != "default.app.log") continue;
            const auto text = readFlagFile(it->path());
            all += text.size() > 4000 ? text.substr(text.size() - 4000) : text;
        }
        return all;
    }
};

// Polls `done` until `limit`; meanwhile the PBX's recorded calls reach the
// history routes and its presence follows them twice a second, as the
// local PBX's own loop keeps them. A step of the PBX that fails is a
// failure of the test.
inline bool waitWithLocalPbx(localpbx::LocalPbx& pbx, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto nextRecording = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (std::chrono::steady_clock::now() >= nextRecording) {
            nextRecording = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            const auto recorded = pbx.recordCalls();
            EXPECT_TRUE(recorded) << recorded.error();
            const auto published = pbx.publishPresence();
            EXPECT_TRUE(published) << published.error();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace apptest
