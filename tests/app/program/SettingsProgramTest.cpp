// The settings window in the running program: app::run in a child with a
// seeded logged-in home registered at kamailio, against the HTTPS test PBX.
// A driver inside the child (this binary's start-up hook, active only when
// its variable is set) opens the settings from the menu and logs out from
// the account pane as a user does, or reaches the debug page from the info
// pane and resets the chat there; the test watches the PBX, kamailio and
// the chat database.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "FlagFile.h"
#include "PbxRequests.h"
#include "ProgramRunFixture.h"
#include "SettingsWindowDriver.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/TableCells.h"
#include "app/ViewController/Settings/View/SettingsAudioTableViewController.h"
#include "app/ViewController/Settings/View/SettingsDebugViewController.h"
#include "app/ViewController/Settings/View/SettingsMessagingTableViewGroup.h"
#include "app/ViewController/Settings/View/SettingsNotificationViewController.h"
#include "app/ViewController/Settings/View/SettingsTelefonieViewController.h"
#include "app/ViewController/Settings/View/StateMessageConfigurationTableViewController.h"
#include "app/ViewController/Settings/View/UserDataViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "pjsipkit/SIPLogfileManager.h"

// Named: the program test sources are built together.
namespace settingsprogram {

using namespace std::chrono_literals;
using apptest::clickRowTitled;
using apptest::openPane;
using apptest::openSettingsFromTheMenu;
using apptest::rowTitled;
using apptest::settingsWindow;

constexpr const char* kDriverVariable = "CALVORIA_SETTINGS_DRIVER";

// --- the driver (inside the program) --------------------------------------------------

std::filesystem::path driverFlag(const std::string& name) { return std::filesystem::path(std::getenv(kDriverVariable)) / name; }
void writeDriverFlag(const std::string& name, const std::string& text = {}) { apptest::writeFlagFile(driverFlag(name), text); }
bool removeAccount() { return std::filesystem::exists(driverFlag("remove-account")); }

app::UserDataViewController* accountPage() {
    auto* window = settingsWindow();
    return window ? window->findChild<app::UserDataViewController*>() : nullptr;
}

QAbstractButton* questionButton(const char* question, const char* button) {
    auto* page = accountPage();
    QMessageBox* box = page ? page->question() : nullptr;
    if (!box || !box->isVisible() || box->objectName() != question) return nullptr;
    return box->findChild<QAbstractButton*>(button);
}

std::vector<std::function<bool()>> logoutSteps() {
    return {
        [] { return openSettingsFromTheMenu(); },
        [] { return openPane("settings.account"); },
        [] {
            auto* page = accountPage();
            if (!page || !page->isVisible() || !page->tableView()->cellAt({2, 0})) return false;
            QTest::mouseClick(page->tableView()->cellAt({2, 0}), Qt::LeftButton);
            return true;
        },
        [] {
            auto* button = questionButton("logoutAlert", removeAccount() ? "removeAccount" : "logout");
            if (!button) return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        },
        [] {
            if (!removeAccount()) return true;
            auto* button = questionButton("removeAccountAlert", "removeAccount");
            if (!button) return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        },
        [] {
            // The page closes itself once the logout has ended.
            auto* window = settingsWindow();
            if (window && window->findChild<app::UserDataViewController*>()) return false;
            writeDriverFlag("page-closed");
            return true;
        },
    };
}

// A page on screen, in the settings window or presented over it.
template <class Page>
Page* shownPage() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* page : top->findChildren<Page*>())
            if (page->isVisible()) return page;
    return nullptr;
}

QComboBox* pickerOf(qvrsimpleui::QVSimpleTableViewController* page, int section, int row) {
    auto* hosting = page ? qobject_cast<qvrsimpleui::HostingCell*>(page->tableView()->cellAt({section, row})) : nullptr;
    auto* view = hosting ? qobject_cast<qvrsimpleui::NonGenericItemSelectorView*>(hosting->contentController()) : nullptr;
    return view ? view->picker() : nullptr;
}

QComboBox* rosterPicker() { return pickerOf(shownPage<app::SettingsMessagingTableViewController>(), 1, 0); }

// Picks the entry as the user does: the combo box reports the activation.
bool pickRoster(const std::string& title) {
    auto* picker = rosterPicker();
    const int index = picker ? picker->findText(QString::fromStdString(title)) : -1;
    if (index < 0) return false;
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
    return true;
}

QMessageBox* settingsAlert() {
    auto* window = settingsWindow();
    auto* box = window ? window->findChild<QMessageBox*>("SettingsAlert") : nullptr;
    return box && box->isVisible() ? box : nullptr;
}

std::vector<std::function<bool()>> paneSteps() {
    using framework::L10n;
    return {
        [] { return openSettingsFromTheMenu(); },
        [] { return openPane("settigns.messaging"); },
        [] {
            if (!pickRoster(L10n::rosterAckSettingAll())) return false;
            writeDriverFlag("roster-asked");
            return true;
        },
        [] {
            // Stored once the PBX accepted, and the page rebuilt from the store.
            if (framework::SharedDefaults::shared().rosterAckSetting.wrappedValue() != framework::RosterAckSetting::all)
                return false;
            auto* picker = rosterPicker();
            if (!picker || picker->currentText().toStdString() != L10n::rosterAckSettingAll()) return false;
            writeDriverFlag("roster-shown");
            return true;
        },
        [] {
            if (!std::filesystem::exists(driverFlag("go-refuse"))) return false;
            return pickRoster(L10n::rosterAckSettingCollegues());
        },
        [] {
            auto* box = settingsAlert();
            auto* picker = rosterPicker();
            if (!box || !picker) return false;
            // The row's value, then what the alert says.
            writeDriverFlag("refusal-alerted",
                            picker->currentText().toStdString() + "\n" + box->informativeText().toStdString());
            box->accept();
            return true;
        },
        [] { return std::filesystem::exists(driverFlag("go-srtp")) && openPane("settings.telefony"); },
        [] {
            if (!clickRowTitled(shownPage<app::SettingsTelefonieViewController>(), L10n::supportsSRTP())) return false;
            writeDriverFlag("srtp-asked");
            return true;
        },
        [] { return std::filesystem::exists(driverFlag("go-audio")) && openPane("settings.audio"); },
        [] {
            // The codec choices as the PBX listed them.
            auto* picker = pickerOf(shownPage<app::SettingsAudioTableViewController>(), 0, 0);
            if (!picker || picker->count() != 2) return false;
            std::string items;
            for (int i = 0; i < picker->count(); ++i) items += picker->itemText(i).toStdString() + "|";
            writeDriverFlag("codecs-shown", items);
            return true;
        },
        [] { return std::filesystem::exists(driverFlag("go-texts")) && openPane("settigns.messaging"); },
        [] {
            auto* page = shownPage<app::SettingsMessagingTableViewController>();
            auto* row = page ? page->tableView()->cellAt({2, 0}) : nullptr;
            if (!row) return false;
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
            return true;
        },
        [] {
            auto* texts = shownPage<app::StateMessageConfigurationTableViewController>();
            auto* cell = texts ? qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(texts->tableView()->cellAt({0, 1}))
                               : nullptr;
            if (!cell) return false;
            cell->textField()->setFocus();
            cell->textField()->selectAll();
            QTest::keyClicks(cell->textField(), "  In a meeting ");
            QTest::mouseClick(texts->saveButton(), Qt::LeftButton);
            writeDriverFlag("texts-asked");
            return true;
        },
        [] {
            // The page closes once the PBX accepted.
            if (shownPage<app::StateMessageConfigurationTableViewController>()) return false;
            writeDriverFlag("texts-saved");
            return true;
        },
    };
}

// A do-not-disturb row clicked once the page takes clicks again (no
// waiting overlay); the stored switch is written to `flag` at the next step.
bool clickDoNotDisturb(const std::string& title) {
    if (QApplication::activeModalWidget()) return false;
    return clickRowTitled(shownPage<app::SettingsNotificationViewController>(), title);
}
bool recordDoNotDisturb(const std::string& flag) {
    if (QApplication::activeModalWidget()) return false;
    writeDriverFlag(flag, framework::SharedDefaults::shared().dndMode.wrappedValue() ? "on" : "off");
    return true;
}

// The telephony pane's port row moves the account to port 5090; then the
// notification pane's "active" row twice and its "inactive" row once.
std::vector<std::function<bool()>> portAndDoNotDisturbSteps() {
    using framework::L10n;
    return {
        [] { return openSettingsFromTheMenu(); },
        [] { return openPane("settings.telefony"); },
        [] { return clickRowTitled(shownPage<app::SettingsTelefonieViewController>(), L10n::sipPortRow()); },
        [] {
            // The page rebuilt with the port in use.
            const auto port = rowTitled(shownPage<app::SettingsTelefonieViewController>(), L10n::sipPortRow());
            if (!port || port->row->detailText() != "5090") return false;
            writeDriverFlag("port-shown", port->row->detailText());
            return true;
        },
        [] { return std::filesystem::exists(driverFlag("go-dnd")) && openPane("settings.notifications"); },
        [] { return clickDoNotDisturb(L10n::dndModeActive()); },
        [] { return recordDoNotDisturb("dnd-1"); },
        [] { return clickDoNotDisturb(L10n::dndModeActive()); },
        [] { return recordDoNotDisturb("dnd-2"); },
        [] { return clickDoNotDisturb(L10n::dndModeInactive()); },
        [] { return recordDoNotDisturb("dnd-3"); },
    };
}

// The chat pane shows what another process wrote to the settings, then
// repairs the own encryption device at the chat server.
std::vector<std::function<bool()>> chatWriteAndRepairSteps() {
    using framework::L10n;
    return {
        [] { return openSettingsFromTheMenu(); },
        [] { return openPane("settigns.messaging"); },
        [] {
            auto* picker = rosterPicker();
            if (!picker) return false;
            writeDriverFlag("roster-before", picker->currentText().toStdString());
            return true;
        },
        [] {
            auto* picker = rosterPicker();
            if (!picker || picker->currentText().toStdString() != L10n::rosterAckSettingCollegues()) return false;
            writeDriverFlag("write-shown");
            return true;
        },
        [] {
            return std::filesystem::exists(driverFlag("go-repair")) &&
                   clickRowTitled(shownPage<app::SettingsMessagingTableViewController>(), L10n::checkEncryptionAction());
        },
        [] {
            auto* box = settingsAlert();
            if (!box) return false;
            writeDriverFlag("repair-alert", box->text().toStdString());
            box->accept();
            return true;
        },
    };
}

// The info pane's version and build rows tapped v b v b v b v b reveal
// "Debug Options"; the debug page's reset then ends the program by itself:
// "Reset Local Chat and DB", or the row the scene's flag names.
std::vector<std::function<bool()>> debugResetSteps() {
    const std::string named = apptest::readFlagFile(driverFlag("debug-reset"));
    const std::string reset = named.empty() ? std::string("Reset Local Chat and DB") : named;
    using framework::L10n;
    // The info pane: the table page with the version row.
    auto infoPage = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* page : top->findChildren<qvrsimpleui::QVSimpleTableViewController*>())
                if (page->isVisible() && rowTitled(page, L10n::settingsVersion())) return page;
        return static_cast<qvrsimpleui::QVSimpleTableViewController*>(nullptr);
    };
    return {
        [] { return openSettingsFromTheMenu(); },
        [] { return openPane("settigns.information"); },
        [infoPage] {
            auto* page = infoPage();
            if (!page) return false;
            for (int i = 0; i < 4; ++i)
                if (!clickRowTitled(page, L10n::settingsVersion()) || !clickRowTitled(page, L10n::buildNumber()))
                    return false;
            return true;
        },
        [infoPage] { return clickRowTitled(infoPage(), "Debug Options"); },
        [reset] {
            auto* debug = shownPage<app::SettingsDebugViewController>();
            if (!debug || !clickRowTitled(debug, reset)) return false;
            writeDriverFlag("reset-tapped");
            return true;
        },
    };
}

// The info pane's log detail picked by keyboard as a user does ("V" for
// "Verbose", then "E" for "Error"); the engine's own level is written
// before each pick, and the time the awaited level took to show after it.
QComboBox* verbosityPicker() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* view : top->findChildren<qvrsimpleui::NonGenericItemSelectorView*>())
            if (view->isVisible() && view->picker()->findText(QStringLiteral("Verbose")) >= 0) return view->picker();
    return nullptr;
}

std::vector<std::function<bool()>> logLevelSteps() {
    auto picked = std::make_shared<std::chrono::steady_clock::time_point>();
    auto pick = [picked](const char* key, const char* title) {
        return [picked, key, title] {
            auto* picker = verbosityPicker();
            if (!picker) return false;
            writeDriverFlag(std::string("before-") + title, std::to_string(sip::SIPLogfileManager::engineLogLevel()));
            QTest::keyClicks(picker, key);
            if (picker->currentText() != QLatin1String(title)) return false;
            *picked = std::chrono::steady_clock::now();
            return true;
        };
    };
    auto shown = [picked](std::int32_t level, const char* title) {
        return [picked, level, title] {
            if (sip::SIPLogfileManager::engineLogLevel() != level) return false;
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *picked);
            writeDriverFlag(std::string("shown-") + title, std::to_string(took.count()));
            return true;
        };
    };
    return {
        [] { return openSettingsFromTheMenu(); },
        [] { return openPane("settigns.information"); },
        pick("V", "Verbose"),
        shown(6, "Verbose"),
        pick("E", "Error"),
        shown(4, "Error"),
    };
}

void settingsDriver() {
    if (!std::getenv(kDriverVariable)) return;
    auto steps = std::make_shared<std::vector<std::function<bool()>>>(
        std::filesystem::exists(driverFlag("panes"))      ? paneSteps()
        : std::filesystem::exists(driverFlag("port-dnd")) ? portAndDoNotDisturbSteps()
        : std::filesystem::exists(driverFlag("chat"))     ? chatWriteAndRepairSteps()
        : std::filesystem::exists(driverFlag("debug-reset")) ? debugResetSteps()
        : std::filesystem::exists(driverFlag("log-level"))   ? logLevelSteps()
                                                          : logoutSteps());
    auto next = std::make_shared<std::size_t>(0);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [steps, next, timer] {
        if (*next >= steps->size()) return timer->stop();
        if (!std::filesystem::exists(driverFlag("go"))) return;
        if ((*steps)[*next]()) writeDriverFlag("step-" + std::to_string((*next)++));
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(settingsDriver)

// --- the test ------------------------------------------------------------------------------

struct LogoutCase {
    const char* name;
    bool removeAccount;
};

class SettingsPanes : public apptest::ProgramRunFixture {
protected:
    void TearDown() override {
        if (pid <= 0) return;
        showLogTailOnFailure();
        stop(pid);
    }
    bool waitFlag(const std::string& name, std::chrono::seconds limit = 30s) { return waitDriverFlag(name, limit); }
    std::size_t contacts(const std::string& user) {
        auto found = kamailio->registeredContacts(user);
        return found ? found->size() : std::size_t{0};
    }
    // REGISTER requests kamailio has received for `user` so far.
    std::size_t registers(const std::string& user) {
        const std::string log = kamailio->logTail(100000);
        const std::string line = "REGISTER received for " + user + " ";
        std::size_t count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    }
    std::filesystem::path flags() { return driverFlags(); }
    // Anna logged in with IP telephony at kamailio and a chat account whose
    // server is away (the message database is still made); the database
    // files the program will use.
    void seedLoginWithChat(const std::string& user, const std::string& password, std::filesystem::path& repository,
                           std::filesystem::path* chatLib = nullptr) {
        auto anna = registeredLogin(kamailio->tcpPort(), user, password, "localhost");
        anna.chat = framework::IMUserData("localhost", "anna", "pw-anna");
        ASSERT_TRUE(seedHome([&anna] { return apptest::seedLogin(anna); }));
        std::filesystem::path chatLibPath;
        ASSERT_NO_FATAL_FAILURE(chatDatabasePaths("anna", repository, chatLibPath));
        if (chatLib) *chatLib = chatLibPath;
    }
    // Where the seeded login's message repository and the chat library's
    // database of `imUser` go.
    void chatDatabasePaths(const std::string& imUser, std::filesystem::path& repository,
                           std::filesystem::path& chatLib) {
        const auto pathsFile = home->path() / "database-paths";
        ASSERT_TRUE(seedHome([pathsFile, imUser] {
            framework::ChatStartSettings settings;
            // The database key as the program's first start would make it.
            auto loaded = framework::QZKeychain::shared().imSetupData(true, settings);
            if (!loaded.setupData()) return false;
            std::ofstream(pathsFile) << loaded.setupData()->respositoryPath << "\n"
                                     << framework::ChatDatabasePaths::chatLibDBPath(imUser);
            return true;
        }));
        std::ifstream paths(pathsFile);
        std::string repositoryText, chatLibText;
        std::getline(paths, repositoryText);
        std::getline(paths, chatLibText);
        repository = repositoryText;
        chatLib = chatLibText;
        ASSERT_FALSE(repository.empty());
        ASSERT_FALSE(chatLib.empty());
    }
    // The driver taps the debug page's reset; the program then ends by
    // itself, normally.
    void tapResetThenSeeTheProgramEnd() {
        std::ofstream(flags() / "go") << "";
        ASSERT_TRUE(waitFlag("reset-tapped", 60s));
        const auto code = waitExit(pid, 40s);
        ASSERT_TRUE(code) << "the program ends by itself after the reset";
        pid = -1;
        EXPECT_EQ(*code, 0);
    }
    // Starts the program with the settings driver on `scene` and waits until
    // its one contact is registered at kamailio as `user`.
    void startDriverRegistered(const std::string& scene, const std::string& user) {
        std::filesystem::create_directories(flags());
        std::ofstream(flags() / scene) << "";
        childEnvironment[kDriverVariable] = flags().string();
        childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
        pid = start(true);
        ASSERT_TRUE(waitStarted(pid));
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (contacts(user) == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
        ASSERT_EQ(contacts(user), 1u) << kamailio->logTail(10);
    }
    pid_t pid = -1;
};

class SettingsProgram : public SettingsPanes, public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(SettingsProgram, LogoutFromTheAccountPaneEndsTheLoginAtThePbxAndTheRegistrar) {
    const std::string user = GetParam().removeAccount ? "anna9r" : "anna9l";
    const std::string password = "Set-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(user, password));
    ASSERT_TRUE(apptest::route("DELETE", "/api/v1/pushtokens/*", 200, "{}"));
    ASSERT_TRUE(apptest::route("DELETE", "/api/v1/oauth-token", 200, "{}"));
    std::filesystem::path repository;
    ASSERT_NO_FATAL_FAILURE(seedLoginWithChat(user, password, repository));

    std::filesystem::create_directories(flags());
    if (GetParam().removeAccount) std::ofstream(flags() / "remove-account") << "";
    childEnvironment[kDriverVariable] = flags().string();
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    auto end = std::chrono::steady_clock::now() + 30s;
    while ((contacts(user) == 0 || !std::filesystem::exists(repository)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    ASSERT_EQ(contacts(user), 1u) << kamailio->logTail(10);
    ASSERT_TRUE(std::filesystem::exists(repository)) << repository;

    std::ofstream(flags() / "go") << "";
    ASSERT_TRUE(waitFlag("page-closed", 60s));
    const auto revoked = apptest::pbxRequestsTo("DELETE", "/api/v1/oauth-token");
    ASSERT_EQ(revoked.size(), 1u) << "the token is revoked at the PBX";
    end = std::chrono::steady_clock::now() + 15s;
    while (contacts(user) != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contacts(user), 0u) << "un-registered; " << kamailio->logTail(10);
    EXPECT_EQ(std::filesystem::exists(repository), !GetParam().removeAccount)
        << "the message database goes only with the account";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// The debug page's reset, reached from the info pane as a developer does:
// the chat databases go, then the program ends normally (status 0) and
// leaves the registrar without a contact for the account.
TEST_F(SettingsPanes, DebugResetRemovesTheChatDatabasesThenEndsTheProgramNormally) {
    const std::string user = "anna9d";
    const std::string password = "Dbg-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(user, password));
    std::filesystem::path repository, chatLib;
    ASSERT_NO_FATAL_FAILURE(seedLoginWithChat(user, password, repository, &chatLib));

    ASSERT_NO_FATAL_FAILURE(startDriverRegistered("debug-reset", user));
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(repository) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(std::filesystem::exists(repository)) << repository;

    ASSERT_NO_FATAL_FAILURE(tapResetThenSeeTheProgramEnd());
    EXPECT_FALSE(std::filesystem::exists(repository)) << repository;
    EXPECT_FALSE(std::filesystem::exists(chatLib)) << chatLib;
    EXPECT_EQ(contacts(user), 0u) << "de-registered; " << kamailio->logTail(10);
}

// The debug page's other reset with the chat connected at prosody: the chat
// library's database goes and the device leaves the chat server's device
// list, the messages stay, and the program ends normally.
TEST_F(SettingsPanes, DebugChatResetRemovesTheChatLibraryDatabaseKeepsTheMessagesAndEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    std::filesystem::path repository, chatLib;
    ASSERT_NO_FATAL_FAILURE(chatDatabasePaths("bob", repository, chatLib));

    std::filesystem::create_directories(flags());
    std::ofstream(flags() / "debug-reset") << "Reset Local Chat.";
    childEnvironment[kDriverVariable] = flags().string();
    pid = startOnProsody(*prosody);
    ASSERT_FALSE(HasFailure());
    const auto listed = [this] {
        return readOwnNode("bob@localhost", "pw-bob", "eu.siacs.conversations.axolotl.devicelist")
            .value_or("")
            .find("id=\"") != std::string::npos;
    };
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!(listed() && std::filesystem::exists(chatLib) && std::filesystem::exists(repository)) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(listed()) << "the chat did not publish its device";
    ASSERT_TRUE(std::filesystem::exists(chatLib)) << chatLib;
    ASSERT_TRUE(std::filesystem::exists(repository)) << repository;

    ASSERT_NO_FATAL_FAILURE(tapResetThenSeeTheProgramEnd());
    EXPECT_FALSE(std::filesystem::exists(chatLib)) << chatLib;
    EXPECT_TRUE(std::filesystem::exists(repository)) << repository;
    EXPECT_FALSE(listed()) << "the device is still listed at the chat server";
}

// The log detail picked on the info pane reaches the running SIP engine
// about one and a half seconds later: "Verbose" as level 6; "Error" asks
// for 2, which the program raises to 4 because it makes call dumps.
TEST_F(SettingsPanes, LogDetailPickedOnTheInfoPaneReachesTheSipEngineAfterItsDelay) {
    const std::string user = "anna9v";
    const std::string password = "Log-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(user, password));
    std::filesystem::path repository;
    ASSERT_NO_FATAL_FAILURE(seedLoginWithChat(user, password, repository));
    ASSERT_NO_FATAL_FAILURE(startDriverRegistered("log-level", user));
    // The levels asked of the SIP layer so far, from its log.
    const auto requested = [this] {
        const std::string log = read(home->path() / ".local/state/calvoria/logs/default.pjsua.log");
        const std::string line = "Will Update PJ_LOG Level to ";
        std::vector<int> levels;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            levels.push_back(std::atoi(log.c_str() + at + line.size()));
        return levels;
    };
    // The start applies the stored level twice, the second time after the
    // same delay; a pick before that would be applied early by the start.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (requested().size() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    ASSERT_EQ(requested(), (std::vector<int>{4, 4})) << "the start applies the stored level (info)";

    std::ofstream(flags() / "go") << "";
    struct Pick {
        const char* title;
        int requested;
        int engine;
    };
    for (const auto& pick : {Pick{"Verbose", 6, 6}, Pick{"Error", 2, 4}}) {
        ASSERT_TRUE(waitFlag(std::string("shown-") + pick.title, 20s)) << pick.title << " never reached the engine";
        EXPECT_NE(read(flags() / (std::string("before-") + pick.title)), std::to_string(pick.engine)) << pick.title;
        const long took = std::stol(read(flags() / (std::string("shown-") + pick.title)));
        // Loose bounds: the engine follows after the delay, not at once.
        EXPECT_GE(took, 1200) << pick.title;
        EXPECT_LE(took, 10000) << pick.title;
        const auto levels = requested();
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.back(), pick.requested) << pick.title;
    }
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

INSTANTIATE_TEST_SUITE_P(LogoutOrRemoval, SettingsProgram,
                         ::testing::Values(LogoutCase{"logout", false}, LogoutCase{"removeAccount", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The chat and telephony panes write the user's settings at the PBX: the
// roster row changes only after the PBX accepted, a refusal is shown and
// leaves it; the SRTP switch sends "enableSRTP" and the account registers
// anew at kamailio (over TLS, so its TCP binding goes); the audio pane
// lists the codecs the PBX offers; the status texts are sent trimmed. The
// refusal is a sentence from the text table, its detail in the log.
TEST_F(SettingsPanes, ChatAndTelephonyPanesWriteTheUsersSettingsAtThePbx) {
    const std::string user = "anna9p";
    const std::string password = "Set-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(user, password));
    const std::string settingsPath = "/api/v1/settings/provisioned/settings/Setting";
    ASSERT_TRUE(apptest::route("POST", settingsPath, 200, "[]"));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), user, password));
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().showSRTPSetting.setWrappedValue(true);
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::no);
        return true;
    }));
    ASSERT_NO_FATAL_FAILURE(startDriverRegistered("panes", user));
    std::ofstream(flags() / "go") << "";

    ASSERT_TRUE(waitFlag("roster-shown"));
    auto posts = apptest::pbxRequestsTo("POST", settingsPath);
    ASSERT_EQ(posts.size(), 1u);
    auto body = nlohmann::json::parse(posts[0].body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << posts[0].body;
    std::map<std::string, std::string> sent;
    for (const auto& setting : body["provisionSettings"]) sent[setting["keyName"]] = setting["value"];
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{"imcanseemystatewithoutrequest", "true"},
                                                        {"imSubscriptionsAllowCustomerWide", "true"}}));

    ASSERT_TRUE(apptest::route("POST", settingsPath, 500, "{}"));
    std::ofstream(flags() / "go-refuse") << "";
    ASSERT_TRUE(waitFlag("refusal-alerted"));
    EXPECT_EQ(read(flags() / "refusal-alerted"),
              framework::L10n::rosterAckSettingAll() + "\n" + framework::L10n::serverSettingSaveFailed())
        << "the row kept the stored value, and the alert says what failed and what to do";
    EXPECT_TRUE(waitFor([&] { return apptest::programLogsHold(home->path(), "Setting not saved at the PBX: "); }, 10s))
        << "the service's detail is in the log";
    EXPECT_EQ(apptest::pbxRequestsTo("POST", settingsPath).size(), 2u);

    ASSERT_TRUE(apptest::route("POST", settingsPath, 200, "[]"));
    const auto registersBefore = registers(user);
    ASSERT_GT(registersBefore, 0u) << kamailio->logTail(10);
    std::ofstream(flags() / "go-srtp") << "";
    ASSERT_TRUE(waitFlag("srtp-asked"));
    auto end = std::chrono::steady_clock::now() + 20s;
    while (apptest::pbxRequestsTo("POST", settingsPath).size() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    posts = apptest::pbxRequestsTo("POST", settingsPath);
    ASSERT_EQ(posts.size(), 3u);
    body = nlohmann::json::parse(posts[2].body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << posts[2].body;
    EXPECT_EQ(body["provisionSettings"][0]["keyName"], "enableSRTP");
    EXPECT_EQ(body["provisionSettings"][0]["value"], "true");
    // The account is registered anew after the change: SRTP moves it to TLS,
    // so its TCP binding at kamailio is withdrawn (the seeded port speaks
    // only TCP, the TLS attempts fail there and are retried).
    end = std::chrono::steady_clock::now() + 20s;
    while (registers(user) == registersBefore && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    EXPECT_GT(registers(user), registersBefore) << kamailio->logTail(10);
    while (contacts(user) != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contacts(user), 0u) << "the TCP binding stays; " << kamailio->logTail(10);

    // The audio pane offers the codecs the PBX lists, in its order.
    ASSERT_TRUE(apptest::route("GET", "/api/v1/sip/codecs", 200,
                               R"([{"codecName":"alaw"},{"codecName":"unknown"},{"codecName":"G722"}])"));
    std::ofstream(flags() / "go-audio") << "";
    ASSERT_TRUE(waitFlag("codecs-shown"));
    EXPECT_EQ(read(flags() / "codecs-shown"), "G.711 a-law|G.722|");
    EXPECT_FALSE(apptest::pbxRequestsTo("GET", "/api/v1/sip/codecs").empty());

    // The five status texts go to the PBX trimmed, as one JSON array (in
    // base 64), and the page's window closes.
    std::ofstream(flags() / "go-texts") << "";
    ASSERT_TRUE(waitFlag("texts-saved")) << "the page's window closes after the PBX accepted";
    posts = apptest::pbxRequestsTo("POST", settingsPath);
    ASSERT_EQ(posts.size(), 4u);
    body = nlohmann::json::parse(posts[3].body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << posts[3].body;
    EXPECT_EQ(body["provisionSettings"][0]["keyName"], "imPepDefaultMessages");
    const auto encoded = body["provisionSettings"][0]["value"].get<std::string>();
    const auto decoded = QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString();
    const auto texts = nlohmann::json::parse(decoded, nullptr, false);
    ASSERT_TRUE(texts.is_array()) << posts[3].body;
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1], "In a meeting");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// The port row moves the account to port 5090, where kamailio receives
// its REGISTER; do-not-disturb is a local switch on this desktop: "active"
// twice leaves it on, "inactive" turns it off, and the PBX's push-token
// registry gets no request for either.
TEST_F(SettingsPanes, PortRowMovesTheRegistrationAndDoNotDisturbStaysOnThisDesktop) {
    const std::string user = "anna9o";
    const std::string password = "Set-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(user, password, {5090}));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), user, password));
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().dndMode.setWrappedValue(false);
        return true;
    }));
    ASSERT_NO_FATAL_FAILURE(startDriverRegistered("port-dnd", user));
    const std::string atOverride = "REGISTER of " + user + " at port 5090";
    ASSERT_EQ(kamailio->logTail(100000).find(atOverride), std::string::npos);

    std::ofstream(flags() / "go") << "";
    ASSERT_TRUE(waitFlag("port-shown"));
    auto end = std::chrono::steady_clock::now() + 20s;
    while (kamailio->logTail(100000).find(atOverride) == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200ms);
    EXPECT_NE(kamailio->logTail(100000).find(atOverride), std::string::npos) << kamailio->logTail(10);

    const auto tokenRequests = [] {
        std::size_t count = 0;
        if (auto all = apptest::pbx().server->requests())
            for (const auto& request : *all) count += request.path.find("/pushtokens") != std::string::npos;
        return count;
    };
    const auto tokensBefore = tokenRequests();
    std::ofstream(flags() / "go-dnd") << "";
    ASSERT_TRUE(waitFlag("dnd-3"));
    EXPECT_EQ(read(flags() / "dnd-1"), "on");
    EXPECT_EQ(read(flags() / "dnd-2"), "on") << "a second click on \"active\" keeps it on";
    EXPECT_EQ(read(flags() / "dnd-3"), "off");
    EXPECT_EQ(tokenRequests(), tokensBefore);
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

// bob's chat pane at prosody: a value another process writes to the
// settings shows on the open pane; after another client deleted the own
// key bundle at the chat server, the repair ends in a success alert with
// the bundle published again (the engine may have republished it on the
// deletion's notice already, so "in order" is as good as "repaired").
TEST_F(SettingsPanes, ChatPaneShowsAnotherProcesssWriteAndRepairsTheOwnDeviceAtTheChatServer) {
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::no);
        return true;
    }));
    std::filesystem::create_directories(flags());
    std::ofstream(flags() / "chat") << "";
    childEnvironment[kDriverVariable] = flags().string();
    pid = startOnProsody(*prosody);
    ASSERT_FALSE(HasFailure());

    // The program's device as the chat server lists it, with its key bundle.
    std::string device;
    auto end = std::chrono::steady_clock::now() + 60s;
    while (device.empty() && std::chrono::steady_clock::now() < end) {
        const auto list = readOwnNode("bob@localhost", "pw-bob", "eu.siacs.conversations.axolotl.devicelist");
        if (const auto at = list ? list->find("id=\"") : std::string::npos; at != std::string::npos)
            device = list->substr(at + 4, list->find('"', at + 4) - at - 4);
        if (device.empty()) std::this_thread::sleep_for(500ms);
    }
    ASSERT_FALSE(device.empty()) << "bob's device list stays empty";
    const std::string bundle = "eu.siacs.conversations.axolotl.bundles:" + device;
    end = std::chrono::steady_clock::now() + 30s;
    while (readOwnNode("bob@localhost", "pw-bob", bundle).value_or("").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(readOwnNode("bob@localhost", "pw-bob", bundle).value_or("").empty()) << "no key bundle published";

    std::ofstream(flags() / "go") << "";
    ASSERT_TRUE(waitFlag("roster-before"));
    EXPECT_EQ(read(flags() / "roster-before"), framework::L10n::rosterAckSettingNone());
    ASSERT_TRUE(seedHome([] {
        framework::SharedDefaults::shared().rosterAckSetting.setWrappedValue(framework::RosterAckSetting::colleagues);
        return true;
    }));
    ASSERT_TRUE(waitFlag("write-shown")) << "the open pane shows the other process's value";

    ASSERT_TRUE(deleteOwnNode("bob@localhost", "pw-bob", bundle));
    ASSERT_TRUE(readOwnNode("bob@localhost", "pw-bob", bundle).value_or("").empty());
    std::ofstream(flags() / "go-repair") << "";
    ASSERT_TRUE(waitFlag("repair-alert", 90s));
    const auto alert = read(flags() / "repair-alert");
    EXPECT_TRUE(alert == framework::L10n::cleanupWasDone() || alert == framework::L10n::cleanupOk()) << alert;
    EXPECT_FALSE(readOwnNode("bob@localhost", "pw-bob", bundle).value_or("").empty()) << "the bundle is published again";
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    pid = -1;
}

}  // namespace settingsprogram
