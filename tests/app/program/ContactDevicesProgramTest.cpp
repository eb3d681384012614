// A chat partner's devices in the running program: app::run in a child
// with bob's stored login against prosody and the HTTPS test PBX, whose
// phone book holds the favourite "Alice Adler" with alice's chat address.
// alice uses two devices, each a real chat engine in a helper process (the
// messaging test's peer). A driver inside the program goes the user's way:
// contacts tab, the favourite, its chat section's devices row, a device's
// re-key row and its confirmation; the test watches alice's devices.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QAbstractButton>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "ContactsProgramDriver.h"
#include "HelperProcess.h"
#include "ProgramRunFixture.h"
#include "app/ViewController/Kontakte/View/ContactDetailChatClientManagementViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;
using namespace apptest::contactsdriver;
using framework::L10n;

// The variable's value is the folder through which the test and the program exchange files. The
// test sets it only in the child's environment, which is also what switches the driver on.
const DriverFlags kDevicesDriverFlags{"CALVORIA_CONTACT_DEVICES_DRIVER"};

// --- the driver (inside the program) --------------------------------------------------

qvrsimpleui::QVSimpleTableViewSection::Ptr chatSection(app::ContactDetailTableViewController& detail, int* at) {
    // Finds the section by its localized title and stores its index in `at`, because cellAt later
    // needs section and row numbers. Without a match it returns null and leaves `at` untouched.
    const auto& all = detail.table()->simpleSections();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->title == L10n::menuMessaging()) {
            *at = static_cast<int>(i);
            return all[i];
        }
    return nullptr;
}

// Only a visible controller counts, so one that exists but is not on screen yet reads as not open.
app::ContactDetailChatClientManagementViewController* openDevices() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* devices : top->findChildren<app::ContactDetailChatClientManagementViewController*>())
            if (devices->isVisible()) return devices;
    return nullptr;
}

// Reads the first line of a flag file. A missing file gives an empty string, which the re-key step
// takes as "no device named yet".
std::string readFlag(const std::string& name) {
    std::ifstream in(kDevicesDriverFlags.file(name));
    std::string text;
    std::getline(in, text);
    return text;
}

// The user's way as ordered steps. A step returns false while what it needs is not there yet and
// true once it has acted, so a step must be harmless to repeat until it succeeds.
std::vector<std::function<bool()>> devicesSteps() {
    // Held by shared pointer because the step outlives this function and a non-mutable lambda
    // could not change its own copy. It starts at the clock's epoch, so the first refresh normally
    // needs no two-second wait.
    auto lastRefresh = std::make_shared<std::chrono::steady_clock::time_point>();
    return {
        [] {
            auto* main = mainContent();
            // The test writes "go" only after both of alice's devices have signed in, which keeps
            // the driver from opening the contact too early.
            if (!kDevicesDriverFlags.has("go") || !main || !main->isVisible()) return false;
            main->performAction("selectContacts");
            return true;
        },
        [] {
            auto* list = contactList();
            return list && list->isVisible() && clickContact(*list, QStringLiteral("Alice Adler"));
        },
        // The devices row counts alice's devices; until it counts two the
        // user refreshes (Ctrl+R) every two seconds.
        [lastRefresh] {
            auto* detail = openDetail();
            int at = -1;
            const auto chat = detail ? chatSection(*detail, &at) : nullptr;
            if (!chat) return false;
            for (std::size_t row = 0; row < chat->rows.size(); ++row) {
                if (chat->rows[row]->title() != L10n::chatDevicesMngmtRemote()) continue;
                // Written on every pass, before the count is checked, so that a timeout in the
                // test can report the text the row last showed.
                kDevicesDriverFlags.write("devices-row", chat->rows[row]->detailText());
                if (chat->rows[row]->detailText() == L10n::devicesPlural(2)) {
                    QTest::mouseClick(detail->table()->tableView()->cellAt({at, static_cast<int>(row)}), Qt::LeftButton);
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() - *lastRefresh > 2s) {
                *lastRefresh = std::chrono::steady_clock::now();
                detail->performAction("refreshCommand:");
            }
            return false;
        },
        [] {
            auto* devices = openDevices();
            // The ids are collected only once identityKeys is set; a visible view alone is not
            // enough.
            if (!devices || !devices->identityKeys) return false;
            std::string ids;
            // Every id gets a trailing bar: ids 12 and 34 would give "12|34|". The test can then
            // count the bars to count the devices.
            for (const auto& section : devices->table()->simpleSections())
                for (const auto& row : section->rows)
                    if (row->title() == L10n::deviceIdentifier()) ids += row->detailText() + "|";
            kDevicesDriverFlags.write("listed", ids);
            return true;
        },
        // The re-key row of the device the test names, and its confirmation.
        [] {
            auto* devices = openDevices();
            const std::string id = readFlag("rekey");
            if (!devices || id.empty()) return false;
            const auto& sections = devices->table()->simpleSections();
            for (std::size_t s = 0; s < sections.size(); ++s) {
                const auto& rows = sections[s]->rows;
                // A device's section is recognised by its first row, whose detail text is the
                // device id. Empty sections are skipped before front() is called.
                if (rows.empty() || rows.front()->detailText() != id) continue;
                for (std::size_t r = 0; r < rows.size(); ++r)
                    if (rows[r]->title() == L10n::rekeyRowTitle())
                        QTest::mouseClick(devices->table()->tableView()->cellAt({static_cast<int>(s), static_cast<int>(r)}),
                                          Qt::LeftButton);
            }
            return true;
        },
        [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = top->findChild<QMessageBox*>(QStringLiteral("rekeyDevice")); box && box->isVisible())
                    for (auto* button : box->buttons())
                        if (button->text() == QString::fromStdString(L10n::rekeyActionTitle())) {
                            // The flag follows the click, so "rekeyed" says that the confirmation
                            // was pressed, not that the new session has reached the device.
                            button->click();
                            kDevicesDriverFlags.write("rekeyed");
                            return true;
                        }
            return false;
        },
    };
}

// Qt calls this when the application object is constructed, in whichever process contains this
// code. Without the variable it does nothing.
void contactDevicesDriver() {
    if (std::getenv(kDevicesDriverFlags.variable)) runDriverSteps(kDevicesDriverFlags, devicesSteps());
}
Q_COREAPP_STARTUP_FUNCTION(contactDevicesDriver)

// --- the test ------------------------------------------------------------------------------

class ContactDevicesProgram : public apptest::ProgramRunFixture {
protected:
    // A positive pid means the test ended before its own orderly shutdown, so the program is
    // stopped here. Each device gets quit under its next unused command number.
    void TearDown() override {
        showLogTailOnFailure();
        for (auto& [folder, commands] : devices_) chattest::sendCommandFile(folder, ++commands, "quit x");
        if (pid > 0) stop(pid);
    }

    // One of alice's devices: the messaging test's chat engine in a process
    // of its own, in folder `name`; false when it did not sign in.
    bool startAlicesDevice(const std::string& name) {
        const auto folder = home->path() / name;
        auto device = spawnChatPeer(folder, "alice@localhost", "pw-alice", apptest::pbx().server->baseUrl());
        EXPECT_TRUE(device) << device.error();
        if (!device) return false;
        processes_.push_back(std::move(device).value());
        // The counter starts at zero, so the device's first command is number 1.
        devices_[folder] = 0;
        return chattest::waitUntil([&] { return std::filesystem::exists(folder / "device-id"); }, 60s);
    }
    // Numbers commands per device and returns the peer's answer: 0 is expected for subscribe,
    // accept and send, a count for "decrypted". In this test alice1 receives subscribe as 1,
    // accept as 2, send as 3 and finally quit as 4.
    int onDevice(const std::string& name, const std::string& command) {
        const auto folder = home->path() / name;
        return chattest::sendCommandFile(folder, ++devices_[folder], command);
    }
    std::string deviceId(const std::string& name) { return read(home->path() / name / "device-id"); }
    std::string flag(const std::string& name) { return read(driverFlags() / name); }

    // -1 means that there is no program for TearDown to stop.
    pid_t pid = -1;
    // The last command number used, by device folder.
    std::map<std::filesystem::path, int> devices_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> processes_;
};

TEST_F(ContactDevicesProgram, TheDevicesRowListsBothOfThePartnersDevicesAndReKeysTheSecond) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    // Partners may see bob's presence, and he theirs: each may read the
    // other's devices.
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
        return true;
    }));
    // No field holds the full name; the driver's "Alice Adler" comes from the first and last
    // names. imContact ties the entry to the chat account.
    const auto alice = nlohmann::json{{"address1", ""}, {"address2", ""},   {"city", ""},       {"company", ""},
                                      {"displayAs", ""}, {"email", ""},     {"firstName", "Alice"}, {"id", 31},
                                      {"imContact", "alice@localhost"},     {"lastName", "Adler"}, {"notes", ""},
                                      {"phoneNumbers", nlohmann::json::array()}, {"postalCode", ""}};
    ASSERT_TRUE(apptest::route("GET", "/api/v1/phonebook-private", 200, "[" + alice.dump() + "]"));
    std::filesystem::create_directories(driverFlags());
    childEnvironment[kDevicesDriverFlags.variable] = driverFlags().string();
    // The stored settings, the phone book route and the driver's variable are all in place before
    // the program starts.
    pid = startOnProsody(*prosody);
    ASSERT_TRUE(chattest::waitUntil([&] {
        auto sessions = prosody->clientSessions("bob");
        return sessions && !sessions->empty();
    })) << prosody->logTail(20);

    ASSERT_TRUE(startAlicesDevice("alice1"));
    ASSERT_EQ(onDevice("alice1", "subscribe bob@localhost"), 0);
    std::this_thread::sleep_for(3s);  // the program accepts and asks back
    ASSERT_EQ(onDevice("alice1", "accept bob@localhost"), 0);
    ASSERT_TRUE(startAlicesDevice("alice2"));
    ASSERT_EQ(onDevice("alice1", "send bob@localhost hello-bob"), 0);

    // Releases the driver's first step.
    std::ofstream(driverFlags() / "go") << "";
    ASSERT_TRUE(waitDriverFlag("listed", 90s)) << "the devices row read: " << flag("devices-row");
    const std::string first = deviceId("alice1"), second = deviceId("alice2");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string listed = flag("listed");
    EXPECT_NE(listed.find(first + "|"), std::string::npos) << listed;
    EXPECT_NE(listed.find(second + "|"), std::string::npos) << listed;
    // Exactly two bars rule out a duplicate or a further device, which the two searches above
    // would let pass.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '|'), 2) << listed;

    // The re-key's new session is decrypted on the second device.
    const int before = onDevice("alice2", "decrypted bob@localhost");
    std::this_thread::sleep_for(1100ms);
    // Written under another name and then renamed, so the driver cannot read a partly written id.
    // Such an id would match no section, and the step would finish without clicking.
    std::ofstream(driverFlags() / "rekey.tmp") << second;
    std::filesystem::rename(driverFlags() / "rekey.tmp", driverFlags() / "rekey");
    ASSERT_TRUE(waitDriverFlag("rekeyed", 30s));
    // Compares with the count taken before the re-key, since earlier messages may already have
    // been decrypted: from 1, it has to reach at least 2. Each poll is a new numbered command.
    EXPECT_TRUE(chattest::waitUntil([&] { return onDevice("alice2", "decrypted bob@localhost") > before; }))
        << processes_.back()->logTail();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    // The program has already ended, so TearDown must not stop this pid again.
    pid = -1;
}

}  // namespace
