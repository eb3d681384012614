// The own status screen in the running program: app::run on bob's stored
// login against prosody and the HTTPS test PBX, with bob's second device (a
// chat engine of the messaging tests) signed in beside it. A driver in the
// program (active only when its variable is set) clicks the own avatar and
// chooses "away" with a typed text, which a probe client then reads on
// bob's status node; fixes the status, which the PBX receives as
// "chatStatusFixed" and bob's second device as the settings sync; and sets
// the external calls' forwarding to a number through the number entry,
// which the PBX receives in the saved rules.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "FlagFile.h"
#include "HelperProcess.h"
#include "OwnStatusDriver.h"
#include "PbxRequests.h"
#include "ProgramRunFixture.h"
#include "QVRSimpleUI/TableCells.h"
#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"
#include "VelistoRestConnector/dto/RecordCoding.h"
#include "app/Views/NummerEingabeTableViewController.h"
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"
#include "app/Views/RedirectionConfigurationTableViewController.h"
#include "app/Views/RedirectionEditors.h"
#include "framework/L10n/L10n.h"
#include "platform/Base64.h"
#include "uikit/NavigationStack.h"

namespace {

using namespace std::chrono_literals;
using framework::L10n;

// Both a switch and a path: the test sets it to the folder of flag files, and a process without it
// gets no driver. Test and driver talk only through files in that folder, the test writing
// "go-..." names and the driver "step-N".
constexpr const char* kOwnStatusDriverVariable = "CALVORIA_OWN_STATUS_DRIVER";
constexpr const char* kRedirects = "/api/v1/dialplan/redirect-settings";
constexpr const char* kSettings = "/api/v1/settings/provisioned/settings/Setting";
constexpr const char* kOwnStatusNode = "urn:duzi:global-status:0";
constexpr const char* kAwayText = "Back at three";
constexpr const char* kForwardNumber = "0172";

// --- the driver (inside the program) --------------------------------------------------

std::filesystem::path ownStatusFlag(const std::string& name) {
    // The variable must be set here, because a path cannot be built from a null pointer.
    // ownStatusDriver returns before it builds any step when it is unset, so the steps can rely on
    // it.
    return std::filesystem::path(std::getenv(kOwnStatusDriverVariable)) / name;
}
bool told(const std::string& name) { return std::filesystem::exists(ownStatusFlag(name)); }

template <class T>
T* shown() {
    // Takes the first visible widget of the type and skips hidden ones, since a page may still
    // exist while another one covers it. Null means "not on screen yet", which the steps answer by
    // trying again.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* screen = qobject_cast<T*>(widget); screen && screen->isVisible()) return screen;
    return nullptr;
}

QWidget* cellAt(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
    return page.tableView()->cellAt({section, row});
}
void tap(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) { apptest::tapRow(page, section, row); }
// The section and row titled `title`; none when no row has it.
std::optional<std::pair<int, int>> rowTitled(const qvrsimpleui::QVSimpleTableViewController& page,
                                             const std::string& title) {
    // Searches section by section and returns the first match, so a title used twice yields the
    // upper row. The third row of the second section comes back as {1, 2}.
    const auto& sections = page.simpleSections();
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s]->rows.size(); ++r)
            if (sections[s]->rows[r]->title() == title) return std::pair{int(s), int(r)};
    return std::nullopt;
}

using apptest::openOwnStatus;

// Each step runs on the program's main thread, so it must not wait: it returns false to be called
// again at the next tick and true once it is done. The position in this list is the number in the
// step's flag file: 0 away, 1 fixed status, 2 to 5 forwarding. A step added in between shifts the
// names the test waits for.
std::vector<std::function<bool()>> ownStatusSteps() {
    return {
        // Away, with a text typed into the free-text row.
        [] {
            if (!told("go-away")) return false;
            auto* screen = openOwnStatus();
            if (!screen || screen->simpleSections().empty()) return false;
            // State 2 is away, the same number the test later looks for in the status item. While
            // another state is chosen, the step only taps the second row and returns false; the
            // text is typed at a later tick, once the screen holds the new state.
            if (screen->designatedState != 2) {
                tap(*screen, 0, 1);
                return false;
            }
            const auto& rows = screen->simpleSections()[0]->rows;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // The text row is found by its cell type and not by a fixed index. Rows with
                // another kind of cell give null here and are passed over.
                auto* field = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(cellAt(*screen, 0, int(r)));
                if (!field) continue;
                QTest::keyClicks(field->textField(), QString::fromLatin1(kAwayText));
                QTest::keyClick(field->textField(), Qt::Key_Return);
                return true;
            }
            return false;
        },
        // The fixed status.
        [] {
            if (!told("go-fix")) return false;
            // The feature as the developers' page's switch turns it on (a
            // first start turns it off).
            framework::SharedDefaults::shared().enableFixedStatusFeature.setWrappedValue(true);
            auto* screen = openOwnStatus();
            if (!screen) return false;
            // The title comes from the same localized text as the screen's, so the search does not
            // depend on the language. Without such a row the step tries again at the next tick.
            const auto fixed = rowTitled(*screen, L10n::statusFixed());
            if (!fixed) return false;
            tap(*screen, fixed->first, fixed->second);
            return true;
        },
        // Forwarding: the external calls' rule to a number.
        [] {
            if (!told("go-forward")) return false;
            // Opening the page takes at least two ticks: one taps the row and returns false, and a
            // later one finds the page visible and goes on below.
            if (!shown<app::RedirectionConfigurationTableViewController>()) {
                auto* screen = openOwnStatus();
                if (!screen) return false;
                // The row as the popover shows it, without scrolling.
                for (std::size_t s = 0; s < screen->simpleSections().size(); ++s)
                    if (QWidget* cell = cellAt(*screen, int(s), 0);
                        cell && !cell->visibleRegion().isEmpty() &&
                        screen->simpleSections()[s]->title == L10n::settingsRedirection())
                        tap(*screen, int(s), 0);
                return false;
            }
            auto* rules = shown<app::RedirectionConfigurationTableViewController>();
            // The list can still be empty when the page appears; tapping row 0 has to wait for the
            // first rule. The test's PBX route serves a single rule, the external one.
            if (rules->redirections().empty()) return false;
            tap(*rules, 0, 0);
            return true;
        },
        [] {
            auto* editor = shown<app::RedirectionCallTableViewController>();
            if (!editor || editor->simpleSections().empty()) return false;
            // The choice with a number is the last row of the first section: with four rows this
            // gives index 3.
            const int toNumber = int(editor->simpleSections()[0]->rows.size()) - 1;
            auto* radio = cellAt(*editor, 0, toNumber)->findChild<QRadioButton*>();
            if (!radio) return false;
            QTest::mouseClick(radio, Qt::LeftButton);
            return true;
        },
        [] {
            auto* entry = shown<app::NummerEingabeTableViewController>();
            auto* cell = entry ? qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(cellAt(*entry, 0, 0)) : nullptr;
            if (!cell) return false;
            QTest::keyClicks(cell->textField(), QString::fromLatin1(kForwardNumber));
            // Leaving the entry page brings the rule editor back into view, where the next step
            // looks for it.
            uikit::NavigationStack::of(entry)->pop();
            return true;
        },
        [] {
            auto* editor = shown<app::RedirectionCallTableViewController>();
            // Saving waits until the editor has taken over the number as its action. A click
            // before that would send the rule with its former action.
            if (!editor || editor->action != app::Redirection::Action::toPhoneNumber) return false;
            QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
            return true;
        },
    };
}

void ownStatusDriver() {
    if (!std::getenv(kOwnStatusDriverVariable)) return;
    // The list and the index are shared pointers because the timer's lambda uses them long after
    // this function has returned.
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(ownStatusSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        // At most one step is completed per tick. The index is raised only after success, and the
        // file gets the old value: when step 0 returns true, "step-0" is written and the next tick
        // calls step 1.
        if ((*steps)[*next]()) apptest::writeFlagFile(ownStatusFlag("step-" + std::to_string((*next)++)), "");
    });
    timer->start(100);
}
// Qt runs this whenever an application object is created in this binary, so the check of the
// variable is what keeps the driver out of other runs.
Q_COREAPP_STARTUP_FUNCTION(ownStatusDriver)

// --- the test ------------------------------------------------------------------------------

class OwnStatusProgram : public apptest::ProgramRunFixture {
protected:
    // Also runs after an assertion ended the test early, so each part first checks whether its
    // process or folder was ever set up.
    void TearDown() override {
        if (peerFolder) std::ofstream(*peerFolder / ("cmd-" + std::to_string(nextCommand))) << "quit x";
        if (pid > 0) stop(pid);
        if (HasFailure() && peer) std::cerr << peer->logTail() << "\n";
        showLogTailOnFailure();
    }
    void go(const std::string& name) { apptest::writeFlagFile(driverFlags() / name, ""); }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
        return chattest::waitUntil(done, limit);
    }
    // Bob's status item as a probe client reads it.
    std::string statusItem() {
        // Every call starts a new client process, which may take many seconds. A failed read gives
        // an empty string, in which no search succeeds, so a caller that polls just reads again.
        testsupport::ChildProcess::Options options;
        options.program = testsupport::python3().string();
        options.args = {testsupport::supportFile("xmpp_read_node.py").string(), "--port", std::to_string(prosody->port()),
                        "--ca", prosody->caFile().string(), "--password", "pw-bob", "--node", kOwnStatusNode,
                        "--timeout", "20", "--jid", "bob@localhost/probe"};
        auto read = testsupport::ChildProcess::run(options, 30s);
        return read && read.value().exitStatus == 0 ? read.value().process->stdoutText() : std::string();
    }
    bool peerLogged(const std::string& text) {
        // Each question uses up a command number, also when it is asked repeatedly while polling.
        // All commands to the second device must draw from this counter, or two would share one
        // file name.
        return chattest::sendCommandFile(*peerFolder, nextCommand++, "logged x " + text) == 0;
    }

    pid_t pid = -1;
    std::unique_ptr<testsupport::ChildProcess> peer;
    std::optional<std::filesystem::path> peerFolder;
    int nextCommand = 1;
};

TEST_F(OwnStatusProgram, AwayFixedStatusAndForwardingReachTheChatServerTheOtherDeviceAndThePbx) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    // Both actions start as VOICEMAIL, so the saved rule can show that only one changed: at the
    // end "action" is REDIRECT while "actionBusy" is still VOICEMAIL.
    const nlohmann::json rule{{"action", "VOICEMAIL"}, {"actionBusy", "VOICEMAIL"}, {"mobileStatus", false},
                              {"mobileNumber", ""},    {"mode", "SECONDS"},         {"redirectSip", ""},
                              {"redirectSipBusy", ""}, {"type", "EXTERNAL"},        {"unaccessibleSeconds", 0}};
    ASSERT_TRUE(apptest::route("GET", kRedirects, 200, nlohmann::json::array({rule}).dump()));
    ASSERT_TRUE(apptest::route("POST", kRedirects, 200, "[]"));
    // The PBX answers with the key it stored.
    velisto::ProvisionSettingResponseDTO stored;
    stored.keyName = "chatStatusFixed";
    stored.value = "true";
    // Encoding the program's own DTO gives the answer the field names the program expects, without
    // repeating them here.
    const auto storedJson = velisto::encode(stored);
    ASSERT_TRUE(storedJson.ok());
    ASSERT_TRUE(apptest::route("POST", kSettings, 200, "[" + storedJson.value() + "]"));

    // Bob's second device, signed in before the program starts.
    peerFolder = home->path() / "bob-second";
    auto spawned = spawnChatPeer(*peerFolder, "bob@localhost", "pw-bob", apptest::pbx().server->baseUrl());
    ASSERT_TRUE(spawned) << spawned.error();
    peer = std::move(spawned).value();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(*peerFolder / "ready"); }, 90s)) << peer->logTail();

    std::filesystem::create_directories(driverFlags());
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    childEnvironment[app::kChatCaFileVariable] = prosody->caFile().string();
    // Set for the child only, so the driver works in the program and not in the test process.
    childEnvironment[kOwnStatusDriverVariable] = driverFlags().string();
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    // The program's own-presence check (10 s after the chat's first start)
    // has run, so that it cannot answer the choice below.
    ASSERT_TRUE(waitFor([&] { return apptest::programLogsHold(home->path(), "Own presence check, default status"); },
                        60s));

    go("go-away");
    // The flag says that the text was typed, not that the server has it; the status node is
    // therefore polled afterwards.
    ASSERT_TRUE(waitDriverFlag("step-0", 60s));
    // The node carries the text in base64. The search below puts ">" and "<" around it, so the
    // element must hold exactly this text and not merely contain it.
    const std::string awayText = platform::base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(kAwayText), std::strlen(kAwayText)));
    std::string item;
    EXPECT_TRUE(waitFor([&] {
        item = statusItem();
        return item.find("status=\"2\"") != std::string::npos && item.find(">" + awayText + "<") != std::string::npos;
    })) << item;

    go("go-fix");
    ASSERT_TRUE(waitDriverFlag("step-1", 30s));
    ASSERT_TRUE(waitFor([&] { return !apptest::pbxRequestsTo("POST", kSettings).empty(); }));
    // With exceptions off, a body that is not JSON gives a discarded value, which fails the
    // is_object check instead of throwing.
    const auto fixed = nlohmann::json::parse(apptest::pbxRequestsTo("POST", kSettings).front().body, nullptr, false);
    ASSERT_TRUE(fixed.is_object());
    std::map<std::string, std::string> sent;
    for (const auto& setting : fixed["provisionSettings"]) sent[setting["keyName"]] = setting["value"];
    // Comparing the whole map also fails when any further setting was sent along.
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{"chatStatusFixed", "true"}}));
    EXPECT_TRUE(waitFor([&] { return apptest::programLogsHold(home->path(), "Sending sync command: .statusFixedChanged"); }));
    EXPECT_TRUE(waitFor([&] { return peerLogged("Handle statusFixedChanged will sync settings"); }))
        << "bob's second device heard of no fixed status";
    EXPECT_FALSE(apptest::programLogsHold(home->path(), "error sending statusFixedChanged command"));
    if (HasFailure()) chattest::sendCommandFile(*peerFolder, nextCommand++, "dump x");

    go("go-forward");
    // One "go" file covers four steps, as steps 3 to 5 wait only for their screens. Steps run in
    // order, so "step-5" implies the ones before it.
    ASSERT_TRUE(waitDriverFlag("step-5", 60s));
    ASSERT_TRUE(waitFor([&] { return !apptest::pbxRequestsTo("POST", kRedirects).empty(); }));
    const auto saved = nlohmann::json::parse(apptest::pbxRequestsTo("POST", kRedirects).front().body, nullptr, false);
    ASSERT_TRUE(saved.is_object());
    // Must stop the test on a wrong size, because the lines below read element 0.
    ASSERT_EQ(saved["settings"].size(), 1u) << saved.dump();
    EXPECT_EQ(saved["settings"][0]["action"], "REDIRECT");
    EXPECT_EQ(saved["settings"][0]["redirectSip"], kForwardNumber);
    EXPECT_EQ(saved["settings"][0]["actionBusy"], "VOICEMAIL");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // Tells TearDown that no program is left to stop. If the line above fails, the test ends there
    // with the pid kept, and TearDown stops the process.
    pid = -1;
}

}  // namespace
