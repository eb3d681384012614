// The own status screen and call forwarding offscreen, clicked with QTest.
// The status screen runs over a settings suite in a temporary folder with
// recording stand-ins for the chat engine, the PBX's settings writer and
// the SIP account; the forwarding screens run over a service object at the
// HTTPS test server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "ErrorStoreForTests.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/SettingRows.h"
#include "QVRSimpleUI/TableCells.h"
#include "RestServiceFixture.h"
#include "VIDodidOvar/Endpoint.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "app/Service/CrashReporting/CrashReportingClient.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Views/NummerEingabeTableViewController.h"
#include "app/Views/KurzwahlKeyListModel.h"
#include "app/Views/KurzwahlKeyListView.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/Views/PEPAndConnectionStateInfoAndSetViewController.h"
#include "app/Views/RedirectionConfigurationTableViewController.h"
#include "app/ViewController/Settings/View/SettingsDebugViewController.h"
#include "app/Views/SettingsLinks.h"
#include "app/ViewModels/RedirectionEditorModel.h"
#include "framework/Contacts/AdressBookConnector.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"

namespace {

using namespace std::chrono_literals;
using framework::L10n;
using dazererkit::PEPState;
using OwnStatusController = app::PEPAndConnectionStateInfoAndSetViewController;
using Key = app::AppErrorStateStore::Key;

QWidget* cellAt(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
    return page.tableView()->cellAt({section, row});
}
std::vector<std::string> rowTitles(const qvrsimpleui::QVSimpleTableViewController& page, int section) {
    std::vector<std::string> titles;
    for (const auto& row : page.simpleSections().at(section)->rows) titles.push_back(row->title());
    return titles;
}
QMessageBox* visibleAlert(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box) box = top->findChild<QMessageBox*>(QString::fromLatin1(name));
        if (box && box->objectName() == QLatin1String(name) && box->isVisible()) return box;
    }
    return nullptr;
}

QAbstractButton* button(QMessageBox& box, const std::string& title) {
    for (auto* candidate : box.buttons())
        if (candidate->text().toStdString() == title) return candidate;
    ADD_FAILURE() << "no button " << title;
    return box.buttons().value(0);
}

// Records the fixed-status writes and answers them when told.
class StatusSettingsManager : public framework::ServerSettingsManager {
public:
    explicit StatusSettingsManager(framework::SharedDefaults& store)
        : ServerSettingsManager([] { return nullptr; }, environmentOver(store)) {}
    static Environment environmentOver(framework::SharedDefaults& store) {
        Environment environment;
        environment.defaults = &store;
        return environment;
    }
    void updateStatusFixed(bool value, WriteCompletion completion) override {
        sent.push_back(value);
        pending = [this, value, completion](bool accept) {
            if (accept) defaults().statusFixed.setWrappedValue(value);
            if (accept) completion(WriteResult::success(velisto::Unit{}));
            else completion(WriteResult::failure(framework::QVServiceManagerError::noUserData()));
        };
    }
    std::vector<std::string> currentPepDefaultMessages() const override { return proposals; }
    std::vector<bool> sent;
    std::function<void(bool)> pending;
    std::vector<std::string> proposals{"Lunch", "", "In a meeting", "", ""};
};

class OwnStatusScreen : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::OffscreenApp::instance();
        qvrsimpleui::KitPlatform::setDesktop(true);
        auto dir = testsupport::TempDir::create("ownstatus");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        store = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(dir_->path() / "group.json"), dir_->path()));
        store->exp_DisableChat.setWrappedValue(false);
        manager = std::make_shared<StatusSettingsManager>(*store);
        errors = apptest::makeErrorStore(store, logger, center);
        saved_ = app::SettingsLinks::current();
        auto& links = app::SettingsLinks::current();
        links.defaults = [this]() -> framework::SharedDefaults& { return *store; };
        links.settingsManager = [this] { return manager; };
        links.ipTelephonyActive = [] { return true; };
        links.ownPepState = [this]() -> platform::CurrentValueSubject<PEPState>& { return own; };
        links.errorStates = [this]() -> app::AppErrorStateStore& { return *errors; };
        links.updateOwnPEPStatus = [this](const PEPState& state) {
            if (!chatConnected) return false;
            published.push_back(state);
            return true;
        };
        links.sendStatusFixedChanged = [this]() -> std::optional<std::string> {
            ++syncs;
            return std::nullopt;
        };
        links.defaultAccount = [this](std::function<void(std::optional<app::SettingsLinks::SIPAccountState>)> done) {
            done(sipAccount);
        };
        links.resetChatDatabases = [this] { resets.fetch_add(1); };
        links.setDND = [this](bool enabled, std::function<void()> done) {
            store->dndMode.setWrappedValue(enabled);
            done();
        };
        links.service = [] { return std::shared_ptr<app::QVServiceManager>(); };
    }
    void TearDown() override {
        host.reset();
        drain();
        app::SettingsLinks::current() = saved_;
    }
    // The screen in a popover over a window, as the own avatar opens it.
    QPointer<OwnStatusController> open() {
        if (!host) {
            host = std::make_unique<QWidget>();
            host->resize(500, 900);
            host->show();
        }
        QPointer<OwnStatusController> screen = new OwnStatusController;
        uikit::Presentation::present(host.get(), new app::QVNavigationController(screen),
                                     uikit::Presentation::Style::popover, host.get());
        settle();
        return screen;
    }
    void drain() {
        for (int i = 0; i < 3; ++i) {
            main.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Past the screen's deferred rebuild.
    void settle() {
        drain();
        main.advance(OwnStatusController::kRebuildDelay);
        drain();
    }
    void tap(OwnStatusController& screen, int section, int row) {
        QTest::mouseClick(cellAt(screen, section, row), Qt::LeftButton, {}, QPoint(5, 5));
        settle();
    }
    static int rowNamed(const OwnStatusController& screen, int section, const std::string& title) {
        const auto titles = rowTitles(screen, section);
        const auto found = std::find(titles.begin(), titles.end(), title);
        return found == titles.end() ? -1 : int(found - titles.begin());
    }
    static std::string away() { return dazererkit::globalPEPStateTitle(2); }

    uikit::MainQueueDrainer main;
    std::unique_ptr<testsupport::TempDir> dir_;
    std::shared_ptr<framework::SharedDefaults> store;
    std::shared_ptr<StatusSettingsManager> manager;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("status-test");
    platform::NotificationCenter center;
    std::unique_ptr<app::AppErrorStateStore> errors;
    platform::CurrentValueSubject<PEPState> own{PEPState{PEPState::Kind::away, std::string("Back at two")}};
    std::vector<PEPState> published;
    bool chatConnected = true;
    int syncs = 0;
    std::optional<app::SettingsLinks::SIPAccountState> sipAccount;
    std::atomic<int> resets{0};
    app::SettingsLinks saved_;
    std::unique_ptr<QWidget> host;
};

TEST_F(OwnStatusScreen, SectionsFollowTheChatAndTheOwnPresence) {
    store->exp_DisableChat.setWrappedValue(true);
    QPointer<OwnStatusController> off = open();
    ASSERT_EQ(off->simpleSections().size(), 3u);
    EXPECT_EQ(off->simpleSections()[0]->title, L10n::dndMode());
    EXPECT_EQ(off->simpleSections()[1]->title, L10n::settingsRedirection());
    for (const auto& row : off->simpleSections()[2]->rows) EXPECT_NE(row->title(), L10n::xmppStatus());
    off->dismissVC();
    drain();

    store->exp_DisableChat.setWrappedValue(false);
    QPointer<OwnStatusController> screen = open();
    ASSERT_EQ(screen->simpleSections().size(), 5u);
    const auto& rows = screen->simpleSections()[0]->rows;
    ASSERT_EQ(rowTitles(*screen, 0),
              (std::vector<std::string>{dazererkit::globalPEPStateTitle(1), away(), dazererkit::globalPEPStateTitle(3)}));
    EXPECT_FALSE(rows[0]->isOn());
    EXPECT_EQ(rows[0]->detailText(), "");
    EXPECT_TRUE(rows[1]->isOn());
    EXPECT_EQ(rows[1]->detailText(), "Back at two");
    EXPECT_FALSE(rows[2]->isOn());

    // A presence coming back from the server redraws the screen.
    own.send(PEPState{PEPState::Kind::dnd, std::nullopt});
    settle();
    EXPECT_TRUE(screen->simpleSections()[0]->rows[2]->isOn());
    EXPECT_FALSE(screen->simpleSections()[0]->rows[1]->isOn());
}

TEST_F(OwnStatusScreen, AnOpenedPresenceOffersItsTextsAndAChoicePublishesAndCloses) {
    QPointer<OwnStatusController> screen = open();
    tap(*screen, 0, 1);
    ASSERT_EQ(screen->designatedState, 2);
    EXPECT_EQ(rowTitles(*screen, 0),
              (std::vector<std::string>{dazererkit::globalPEPStateTitle(1), away(), "      " + away(), "      Lunch",
                                        "      In a meeting", "      Back at two", "    ",
                                        dazererkit::globalPEPStateTitle(3)}));
    const auto& rows = screen->simpleSections()[0]->rows;
    EXPECT_FALSE(rows[1]->isOn()) << "the opened row loses its check";
    EXPECT_EQ(rows[1]->detailText(), "");
    EXPECT_TRUE(rows[5]->isOn()) << "the own text is checked";

    // A connection change does not close the opened presence.
    errors->set(app::AppErrorState::error, Key::rpc);
    settle();
    EXPECT_EQ(screen->designatedState, 2);

    tap(*screen, 0, 4);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (PEPState{PEPState::Kind::away, std::string("In a meeting")}));
    EXPECT_TRUE(screen.isNull()) << "choosing closes the screen";

    // Five empty proposals: the default text and the free text only; an
    // empty free text is published as typed.
    manager->proposals = {"", "", "", "", ""};
    own.send(PEPState{PEPState::Kind::online, std::nullopt});
    screen = open();
    tap(*screen, 0, 1);
    EXPECT_EQ(rowTitles(*screen, 0),
              (std::vector<std::string>{dazererkit::globalPEPStateTitle(1), away(), "      " + away(), "    ",
                                        dazererkit::globalPEPStateTitle(3)}));
    auto* field = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(cellAt(*screen, 0, 3));
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field->textField(), Qt::Key_Return);
    settle();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1], (PEPState{PEPState::Kind::away, std::string("")}));
    EXPECT_TRUE(screen.isNull());

    // The chat not connected: the choice says it was not set (the screen
    // closed as if the status had been set).
    chatConnected = false;
    screen = open();
    tap(*screen, 0, 1);
    ASSERT_EQ(screen->designatedState, 2);
    tap(*screen, 0, 2);
    settle();
    EXPECT_EQ(published.size(), 2u);
    auto* box = visibleAlert("alert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText().toStdString(), L10n::ownStatusNotSet());
    box->close();
}

TEST_F(OwnStatusScreen, HostileProposalsAreShownClippedButSentWhole) {
    std::string huge(64 * 1024, 'x');
    huge[10] = '\n';
    huge[20] = '\x1b';
    manager->proposals = {huge, "", "", "", ""};
    QPointer<OwnStatusController> screen = open();
    tap(*screen, 0, 1);
    const auto title = rowTitles(*screen, 0).at(3);
    EXPECT_LE(title.size(), 6 + OwnStatusController::kShownTextLimit + 3);
    EXPECT_EQ(title.find_first_of("\n\x1b"), std::string::npos);
    tap(*screen, 0, 3);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].text, huge) << "the proposal itself is published";
}

TEST_F(OwnStatusScreen, AFixedStatusLocksThePresenceUntilThePbxReleasesIt) {
    store->enableFixedStatusFeature.setWrappedValue(true);
    store->statusFixed.setWrappedValue(true);
    QPointer<OwnStatusController> screen = open();
    const auto grey = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    EXPECT_EQ(screen->simpleSections()[0]->rows[0]->backgroundColor(), grey);
    tap(*screen, 0, 1);
    EXPECT_FALSE(screen->designatedState) << "a fixed presence does not open";
    const int fixedRow = rowNamed(*screen, 0, L10n::statusFixed());
    ASSERT_EQ(fixedRow, 3);
    EXPECT_TRUE(screen->simpleSections()[0]->rows[3]->isOn());

    // The PBX takes it: the rows lose their grey at once, the other devices hear of it.
    tap(*screen, 0, fixedRow);
    ASSERT_EQ(manager->sent, std::vector<bool>{false});
    manager->pending(true);
    drain();
    EXPECT_NE(screen->simpleSections()[0]->rows[0]->backgroundColor(), grey);
    EXPECT_FALSE(screen->simpleSections()[0]->rows[3]->isOn());
    EXPECT_EQ(syncs, 1);

    // Fixing it again is refused: an alert on the window, nothing fixed, nothing synced.
    tap(*screen, 0, fixedRow);
    ASSERT_EQ(manager->sent, (std::vector<bool>{false, true}));
    manager->pending(false);
    settle();
    auto* box = visibleAlert("alert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), L10n::error());
    EXPECT_EQ(box->informativeText().toStdString(), L10n::serverSettingSaveFailed());
    EXPECT_FALSE(store->statusFixed.wrappedValue());
    EXPECT_EQ(syncs, 1);
}

TEST_F(OwnStatusScreen, ConnectionRowsNameEachLinksState) {
    using S = app::SettingsLinks::SIPAccountState;
    struct Case {
        const char* name;
        app::AppErrorState sip;
        std::optional<S> account;
        bool srtpErrorMode;
        std::optional<std::string> sipDetail;  // none: no SIP row
    };
    const Case cases[] = {
        {"all ok", app::AppErrorState::ok, S{200, "OK", true}, false, std::nullopt},
        {"200 registered", app::AppErrorState::error, S{200, "OK", true}, false, std::string("OK")},
        {"200 without registration", app::AppErrorState::error, S{200, "OK", false}, false, L10n::notLoggedIn()},
        {"403", app::AppErrorState::error, S{403, "Forbidden", false}, false, std::string("403 Forbidden")},
        {"no account", app::AppErrorState::inProgress, std::nullopt, false, L10n::globalStateInProgress()},
        {"SRTP error mode", app::AppErrorState::ok, S{200, "OK", true}, true, L10n::error()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors->set(c.sip, Key::sip);
        errors->set(app::AppErrorState::ok, Key::rpc);
        errors->set(app::AppErrorState::ok, Key::xmpp);
        store->srtpErrorMode.setWrappedValue(c.srtpErrorMode);
        sipAccount = c.account;
        QPointer<OwnStatusController> screen = open();
        const auto& section = screen->simpleSections().back();
        const int sipRow = rowNamed(*screen, int(screen->simpleSections().size()) - 1, L10n::sipState());
        if (c.sipDetail) {
            ASSERT_EQ(sipRow, 0);
            EXPECT_EQ(section->rows[0]->detailText(), *c.sipDetail);
            EXPECT_EQ(section->rows[0]->userInteractionEnabled(), std::optional<bool>(false));
        } else {
            EXPECT_EQ(sipRow, -1);
        }
        EXPECT_EQ(section->rows.size(), c.sipDetail ? 1u : 0u) << "REST and chat rows vanish while ok";
        EXPECT_EQ(section->footerText, c.srtpErrorMode ? L10n::onError170488() : "");
        screen->dismissVC();
        drain();
    }
    // A REST error shows its row; the extended display shows the ok ones too.
    errors->set(app::AppErrorState::error, Key::rpc);
    QPointer<OwnStatusController> screen = open();
    EXPECT_EQ(screen->simpleSections().back()->rows.at(0)->detailText(), L10n::error());
    screen->dismissVC();
    store->alwaysShowExtendedConnectionState.setWrappedValue(true);
    screen = open();
    EXPECT_EQ(rowTitles(*screen, 4), (std::vector<std::string>{L10n::sipState(), L10n::restStatus(), L10n::xmppStatus()}));
}

TEST_F(OwnStatusScreen, BrokenChatStorageOffersTheResetOnEveryAppearance) {
    using E = app::AppErrorStateStore::XMPPError;
    const std::pair<E, std::optional<int>> cases[] = {
        {E::appRepositoryOpenError, -1},
        {E::missingDBKeyExistingRepositoryies, -2},
        {E::imStartUPDBError, -3},
        {E::missingDBKey, std::nullopt},
    };
    for (const auto& [error, code] : cases) {
        SCOPED_TRACE(app::AppErrorStateStore::rawValue(error));
        errors->set(app::AppErrorState::error, Key::xmpp, std::nullopt, error);
        QPointer<OwnStatusController> screen = open();
        auto* box = visibleAlert("resetAlert");
        if (!code) {
            EXPECT_EQ(box, nullptr);
            screen->dismissVC();
            drain();
            continue;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), L10n::messageErrorForReset(*code));
        QTest::mouseClick(button(*box, L10n::cancel()), Qt::LeftButton);
        drain();
        EXPECT_EQ(resets.load(), 0) << "cancel leaves the databases";
        if (screen) screen->dismissVC();
        drain();
    }
    // Reset: the chat databases are reset off the main thread.
    errors->set(app::AppErrorState::error, Key::xmpp, std::nullopt, E::imStartUPDBError);
    open();
    auto* box = visibleAlert("resetAlert");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(button(*box, L10n::reset()), Qt::LeftButton);
    for (int i = 0; i < 200 && resets.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(resets.load(), 1);
}

TEST_F(OwnStatusScreen, AppearancesKeepOneSubscriptionSetAndClosingFreesTheScreen) {
    QPointer<OwnStatusController> screen = open();
    for (int i = 0; i < 2; ++i) {
        screen->window()->hide();
        screen->window()->show();
        drain();
    }
    EXPECT_EQ(screen->combinetokens.size(), 3u);
    screen->dismissVC();
    drain();
    EXPECT_TRUE(screen.isNull()) << "nothing holds the closed screen";
    // Later values reach no screen.
    own.send(PEPState{PEPState::Kind::online, std::nullopt});
    store->statusFixed.setWrappedValue(true);
    errors->set(app::AppErrorState::error, Key::sip);
    settle();
}

TEST_F(OwnStatusScreen, DoNotDisturbRowSwitchesAndForwardingIsPushed) {
    store->dndMode.setWrappedValue(false);
    QPointer<OwnStatusController> screen = open();
    // The popover is tall enough for its last rows: forwarding is found
    // without scrolling.
    for (int section : {3, 4}) {
        QWidget* first = cellAt(*screen, section, 0);
        ASSERT_NE(first, nullptr) << section;
        EXPECT_FALSE(first->visibleRegion().isEmpty()) << "section " << section << " lies below the popover's fold";
    }
    tap(*screen, 2, 0);
    EXPECT_TRUE(store->dndMode.wrappedValue());
    EXPECT_EQ(rowTitles(*screen, 2), std::vector<std::string>{L10n::dndModeActive()});
    tap(*screen, 3, 0);
    auto* stack = uikit::NavigationStack::of(screen);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->top()->objectName(), "RedirectionConfigurationTableViewController");
}

// --- the developers' page ------------------------------------------------------

class DebugPage : public OwnStatusScreen {
protected:
    void SetUp() override {
        OwnStatusScreen::SetUp();
        savedDebug_ = app::SettingsDebugLinks::current();
        auto& links = app::SettingsDebugLinks::current();
        links.pushToken = [] { return std::optional<std::string>(); };
        links.copyText = [this](const std::optional<std::string>& text) { copied.push_back(text.value_or("<none>")); };
        links.terminate = [this] { terminations.push_back(removed.load()); };
    }
    void TearDown() override {
        app::SettingsDebugLinks::current() = savedDebug_;
        OwnStatusScreen::TearDown();
    }
    app::SettingsDebugViewController* showPage() {
        page = new app::SettingsDebugViewController;
        stack = std::make_unique<uikit::NavigationStack>(page);
        stack->resize(500, 900);
        stack->show();
        drain();
        return page;
    }
    int rowOf(int section, const std::string& title) {
        const auto titles = rowTitles(*page, section);
        return int(std::find(titles.begin(), titles.end(), title) - titles.begin());
    }
    void tapRow(int section, const std::string& title) {
        QTest::mouseClick(cellAt(*page, section, rowOf(section, title)), Qt::LeftButton, {}, QPoint(5, 5));
        drain();
    }
    QComboBox* picker(int section, int row) {
        auto* hosting = qobject_cast<qvrsimpleui::HostingCell*>(cellAt(*page, section, row));
        auto* view = hosting ? qobject_cast<qvrsimpleui::NonGenericItemSelectorView*>(hosting->contentController())
                             : nullptr;
        return view ? view->picker() : nullptr;
    }
    // Picks the entry as the user does: the combo box reports the activation.
    void pick(int section, int row, const std::string& entry) {
        auto* combo = picker(section, row);
        ASSERT_NE(combo, nullptr) << section << "/" << row;
        const int index = combo->findText(QString::fromStdString(entry));
        ASSERT_GE(index, 0) << entry;
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        drain();
    }
    void flipSwitch(int section, const std::string& title) {
        auto* cell = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cellAt(*page, section, rowOf(section, title)));
        ASSERT_NE(cell, nullptr) << title;
        QTest::mouseClick(cell->simpleSwitcth(), Qt::LeftButton);
        drain();
    }
    // Whether the settings file holds an entry of the key.
    bool stored(const char* key) {
        return platform::DefaultsSuite::atPath(dir_->path() / "group.json")->object(key).has_value();
    }
    app::SettingsDebugLinks savedDebug_;
    app::SettingsDebugViewController* page = nullptr;
    std::unique_ptr<uikit::NavigationStack> stack;
    std::vector<std::string> copied;
    std::atomic<bool> removed{false};
    std::vector<bool> terminations;  // whether the removal had finished
};

TEST_F(DebugPage, ChatEnabledCyclesBackToTheServersValue) {
    store->exp_DisableChat.setWrappedValue(std::nullopt);
    showPage();
    const auto detail = [&] { return page->simpleSections()[2]->rows[size_t(rowOf(2, "Chat Enabled"))]->detailText(); };
    std::vector<std::string> shown{detail()};
    for (int i = 0; i < 3; ++i) {
        tapRow(2, "Chat Enabled");
        shown.push_back(detail());
    }
    const std::string server = std::string("Server(") + (store->isChatDisabled() ? "off" : "on") + ")";
    EXPECT_EQ(shown, (std::vector<std::string>{server, "off", "on", server}));
    EXPECT_FALSE(store->exp_DisableChat.wrappedValue());
    tapRow(0, L10n::pushToken());
    EXPECT_EQ(copied, std::vector<std::string>{"<none>"});
}

TEST_F(DebugPage, ResetsAndExperimentSwitchesEndTheProgramOnlyAfterTheirWork) {
    app::SettingsDebugLinks::current().resetLocalChatAndDB = [this] {
        std::this_thread::sleep_for(300ms);
        removed.store(true);
    };
    showPage();
    tapRow(3, "Reset Local Chat and DB");
    for (int i = 0; i < 300 && terminations.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        drain();
    }
    EXPECT_EQ(terminations, std::vector<bool>{true}) << "the normal end comes after the removal";

    auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(
        cellAt(*page, 1, rowOf(1, "Show Phone State in Timeline")));
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(store->exp_alwaysShowPhoneState.wrappedValue());
    main.advance(app::SettingsDebugViewController::kExitDelay - 1ms);
    drain();
    EXPECT_EQ(terminations.size(), 1u);
    main.advance(1ms);
    drain();
    EXPECT_EQ(terminations.size(), 2u);
}

TEST_F(DebugPage, RowsStandInTheirSectionsAndTheSwitchesStoreTheirSettings) {
    showPage();
    const auto current = framework::ThemeManager::shared().current();
    EXPECT_EQ(rowTitles(*page, 2),
              (std::vector<std::string>{"ExtensionDecryption", "Chat Enabled", "Http Mode", store->avatarStyle.title(),
                                        L10n::menuCallCenter(), ""}))
        << "no application-icon row: the general page shows none here; the theme row last";
    EXPECT_EQ(rowTitles(*page, 3),
              (std::vector<std::string>{L10n::crash(), "exit 0", "Reset Local Chat.", "Reset Local Chat and DB",
                                        "Remove DB Keys", app::SettingsDebugViewController::kReportingSwitchTitle,
                                        "Manuelle Accountwahl"}));
    EXPECT_EQ(rowTitles(*page, 4).size(), 9u);
    EXPECT_EQ(rowTitles(*page, 4).back(), "Copy GroupFolder");
    const auto experiments = rowTitles(*page, 1);
    EXPECT_EQ(std::count(experiments.begin(), experiments.end(), store->handleType.title()), 0)
        << "no row for a setting nothing on this desktop reads";
    EXPECT_EQ(experiments.front(), "Show Phone State in Timeline");

    flipSwitch(3, app::SettingsDebugViewController::kReportingSwitchTitle);
    EXPECT_TRUE(store->exp_DisableAppcenter.wrappedValue());
    EXPECT_TRUE(terminations.empty());

    // The theme row offers every theme and selects the current one.
    const auto& themes = framework::ThemeManager::shared().allThemes();
    auto* combo = picker(2, 5);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), int(themes.size()));
    EXPECT_EQ(combo->currentText().toStdString(), current->name);
    auto other = std::find_if(themes.begin(), themes.end(), [&](const auto& theme) { return theme->id != current->id; });
    if (other != themes.end()) {
        pick(2, 5, (*other)->name);
        EXPECT_EQ(framework::ThemeManager::shared().current()->id, (*other)->id);
        framework::ThemeManager::shared().select(current);
    }
}

TEST_F(DebugPage, ChoicesStoreTheChosenCaseAndTheSameAvatarStyleIsNotStoredAgain) {
    const auto style = store->avatarStyle.wrappedValue();
    const auto other = style == framework::AvatarStyle::vessa ? framework::AvatarStyle::quorvin
                                                              : framework::AvatarStyle::vessa;
    showPage();
    pick(2, rowOf(2, store->avatarStyle.title()), std::string(rawValue(style)));
    EXPECT_FALSE(stored("avatarStyle")) << "the stored style is not written again";
    pick(2, rowOf(2, store->avatarStyle.title()), std::string(rawValue(other)));
    EXPECT_EQ(store->avatarStyle.wrappedValue(), other);
    EXPECT_TRUE(stored("avatarStyle"));

    pick(2, rowOf(2, "Http Mode"), "http");
    EXPECT_EQ(store->httpMode.wrappedValue(), vidodidovar::HTTPMode::http);
}

// Plain http is a developer's choice for a PBX on this machine; credentials
// still never travel in clear text to another host.
TEST_F(DebugPage, HttpModeLeavesThePasswordGrantRefusedForARemoteHost) {
    showPage();
    pick(2, rowOf(2, "Http Mode"), "http");
    const auto base = vidodidovar::endpoint(vidodidovar::EndpointType::rest, "pbx.example.net",
                                            store->httpMode.wrappedValue());
    EXPECT_EQ(base.rfind("http://", 0), 0u) << base;
    std::optional<velisto::RestResult<velisto::AuthToken>> answer;
    velisto::RestControllerManager::requestToken("anna", "secret", base, "app",
                                                 [&](velisto::RestResult<velisto::AuthToken> r) { answer = std::move(r); });
    ASSERT_TRUE(answer) << "refused before anything is sent";
    ASSERT_FALSE(answer->ok());
    ASSERT_EQ(answer->error().kind(), velisto::BaseRestControllerError::Case::underlying);
    EXPECT_EQ(answer->error().underlyingValue()->domain, velisto::UnderlyingError::Domain::insecureTransport);
}

TEST_F(DebugPage, TheCrashRowStoresATestReportInTheLocalOutboxOnly) {
    app::CrashReportingClient::Options options;
    options.stateFolder = dir_->path() / "crash";
    options.outboxFolder = dir_->path() / "crash" / "outbox";
    int uuids = 0;
    options.newUUID = [&] { return "00000000-0000-0000-0000-00000000000" + std::to_string(++uuids); };
    options.now = [] { return std::chrono::system_clock::now(); };
    options.installSignalHandlers = false;
    showPage();
    {
        app::CrashReportingClient client(options);
        tapRow(3, L10n::crash());
        EXPECT_FALSE(std::filesystem::exists(options.outboxFolder)) << "nothing before the client started";
        client.start("", {app::ReportingService::crashes});
        tapRow(3, L10n::crash());
        client.markCleanExit();
    }
    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::directory_iterator(options.outboxFolder)) reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    const auto record = nlohmann::json::parse(std::ifstream(reports[0] / "report.json"));
    EXPECT_EQ(record["exceptionName"], "TestCrash");
    EXPECT_EQ(record["appProcessIdentifier"], long(::getpid())) << "the program goes on";
    EXPECT_EQ(app::CrashReportingClient::startedInstance(), nullptr) << "the client is gone";
    tapRow(3, L10n::crash());  // no client: nothing happens
    EXPECT_TRUE(terminations.empty());
}

TEST_F(DebugPage, HundredRandomContactsLandInTheAddressBookTheProgramReads) {
    const auto previous = framework::AddressBook::current();
    framework::AddressBook::Options options;
    options.folder = dir_->path() / "addressbook";
    auto book = std::make_shared<framework::AddressBook>(options);
    framework::AddressBook::install(book);
    showPage();
    tapRow(4, "Generate 100 Random Contacts");
    framework::AddressBook::install(previous);

    const auto contacts = book->enumerateAll();
    ASSERT_EQ(contacts.size(), 100u);
    std::set<std::string> names;
    for (const auto& contact : contacts) {
        names.insert(contact.name.familyName.value_or("") + contact.name.givenName.value_or(""));
        EXPECT_EQ(contact.name.familyName.value_or("").size(), 36u);
        ASSERT_EQ(contact.phoneNumbers.size(), 1u);
        EXPECT_EQ(contact.phoneNumbers[0].labelText, "home");
        const auto& number = contact.phoneNumbers[0].value;
        EXPECT_TRUE(!number.empty() && number.size() <= 10 &&
                    number.find_first_not_of("0123456789") == std::string::npos)
            << number;
    }
    EXPECT_EQ(names.size(), 100u) << "fresh names each";
}

TEST_F(DebugPage, CopyGroupFolderSnapshotsTheContainerAndDropsItsParenthesisedEntries) {
    const auto group = dir_->path() / "group";
    const auto documents = dir_->path() / "documents";
    std::filesystem::create_directories(group / "chatlib");
    std::filesystem::create_directories(group / "(stale)");
    std::filesystem::create_directories(documents);
    std::ofstream(group / "chatlib" / "chatlib-anna.db") << "db";
    std::ofstream(group / "(A Document Being Saved By Calvoria)") << "x";
    std::ofstream(group / "(stale)" / "inner") << "y";
    std::optional<std::filesystem::path> container;
    auto& links = app::SettingsDebugLinks::current();
    links.appGroupContainer = [&] { return container; };
    links.documentsFolder = [&] { return documents; };
    showPage();

    tapRow(4, "Copy GroupFolder");
    EXPECT_TRUE(std::filesystem::is_empty(documents)) << "without a group container nothing happens";

    container = group;
    tapRow(4, "Copy GroupFolder");
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(documents)) copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    const auto name = copies[0].filename().string();
    EXPECT_EQ(name.rfind("group_temp_", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("group_temp_").size() + 36) << name;
    EXPECT_TRUE(std::filesystem::exists(copies[0] / "chatlib" / "chatlib-anna.db"));
    EXPECT_TRUE(std::filesystem::exists(copies[0] / "(stale)" / "inner")) << "the copy is taken first";
    EXPECT_TRUE(std::filesystem::exists(group / "chatlib" / "chatlib-anna.db"));
    EXPECT_FALSE(std::filesystem::exists(group / "(stale)"));
    EXPECT_FALSE(std::filesystem::exists(group / "(A Document Being Saved By Calvoria)"));
}

TEST_F(DebugPage, LogContactClusterRunsOffTheMainThread) {
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{true};
    const auto mainThread = std::this_thread::get_id();
    app::SettingsDebugLinks::current().logContactCluster = [&] {
        onMain.store(std::this_thread::get_id() == mainThread);
        runs.fetch_add(1);
    };
    showPage();
    tapRow(4, "Log Contact Cluster");
    for (int i = 0; i < 200 && runs.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(onMain.load());
}

// --- call forwarding at the test server ----------------------------------------

constexpr const char* kRedirects = "/api/v1/dialplan/redirect-settings";

std::string ruleJson(const std::string& type, int seconds, const std::string& action = "REDIRECT",
                     const std::string& redirect = "0301") {
    return nlohmann::json{{"action", action},   {"actionBusy", "VOICEMAIL"}, {"mobileStatus", false},
                          {"mobileNumber", ""}, {"mode", "SECONDS"},         {"redirectSip", redirect},
                          {"redirectSipBusy", ""}, {"type", type},          {"unaccessibleSeconds", seconds}}
        .dump();
}

class ForwardingScreens : public apptest::RestServiceFixture {
protected:
    static void SetUpTestSuite() { uikit::OffscreenApp::instance(); }
    void SetUp() override {
        RestServiceFixture::SetUp();
        qvrsimpleui::KitPlatform::setDesktop(true);
        saved_ = app::SettingsLinks::current();
        auto& links = app::SettingsLinks::current();
        links.defaults = [this]() -> framework::SharedDefaults& { return *settings; };
        links.speedDialKeys = [] { return std::vector<framework::Kurzwahl::Ptr>{}; };
        links.openPopover = [](QWidget* screen) { delete screen; };
        settings->isVoicemailAvailable.setWrappedValue(true);
        // The screens log where the program's screens do.
        qvlogging::LoggerProvider::shared()->add(programLog);
        start();
        ASSERT_TRUE(waitFor([&] { return settings->restControllerManagerVersion.wrappedValue() >= 3; }));
    }
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window.get()) top->close();
        window.reset();
        pump();
        app::SettingsLinks::current() = saved_;
        (void)qvlogging::LoggerProvider::shared()->remove(programLog);
        RestServiceFixture::TearDown();
    }
    app::RedirectionConfigurationTableViewController& showRules(const std::vector<std::string>& rules) {
        std::string body = "[";
        for (const auto& rule : rules) body += (body.size() > 1 ? "," : "") + rule;
        EXPECT_TRUE(apptest::route("GET", kRedirects, 200, body + "]"));
        window = std::make_unique<QMainWindow>();
        screen = new app::RedirectionConfigurationTableViewController(service);
        navigation = new app::QVNavigationController(screen);
        window->setCentralWidget(navigation);
        window->resize(500, 900);
        window->show();
        EXPECT_TRUE(pumpUntil([&] { return screen->redirections().size() == rules.size(); }));
        pump();
        return *screen;
    }
    template <class T>
    T* top() {
        pump();
        return qobject_cast<T*>(navigation->stack()->top());
    }
    void tapRow(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
        QTest::mouseClick(cellAt(page, section, row), Qt::LeftButton, {}, QPoint(5, 5));
        pump();
    }
    void clickRadio(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
        auto* radio = cellAt(page, section, row)->findChild<QRadioButton*>();
        ASSERT_NE(radio, nullptr);
        QTest::mouseClick(radio, Qt::LeftButton);
        pump();
    }
    // Types into the number entry on top (then erases it all, when asked)
    // and goes back to the editor.
    void enterNumber(const std::string& typed, bool thenErase = false) {
        auto* entry = top<app::NummerEingabeTableViewController>();
        ASSERT_NE(entry, nullptr);
        auto* cell = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(cellAt(*entry, 0, 0));
        ASSERT_NE(cell, nullptr);
        QTest::keyClicks(cell->textField(), QString::fromStdString(typed));
        if (thenErase) {
            cell->textField()->selectAll();
            QTest::keyClick(cell->textField(), Qt::Key_Backspace);
        }
        navigation->popViewController();
        pump();
    }
    // Two speed-dial keys, in the order the list service published them.
    static void useSpeedDialKeys() {
        std::vector<framework::Kurzwahl::Ptr> keys;
        for (const auto& [name, number] : {std::pair{"Reception", "100"}, std::pair{"Ben", "0172 555"}}) {
            auto key = framework::Kurzwahl::make();
            key->buttonID = std::int64_t(keys.size()) + 1;
            key->setName(name);
            key->setNumber(number);
            keys.push_back(key);
        }
        app::SettingsLinks::current().speedDialKeys = [keys] { return keys; };
    }
    static std::string keysTitle(app::NummerEingabeTableViewController& entry) {
        return entry.keysTitle()->isVisible() ? entry.keysTitle()->text().toStdString() : std::string();
    }
    static std::vector<std::pair<std::string, std::string>> shownKeys(app::NummerEingabeTableViewController& entry) {
        std::vector<std::pair<std::string, std::string>> keys;
        const auto* model = entry.keyList()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            keys.emplace_back(index.data().toString().toStdString(),
                              index.data(app::KurzwahlKeyListModel::numberRole).toString().toStdString());
        }
        return keys;
    }
    // Scrolls to the key and clicks it.
    void tapKey(app::NummerEingabeTableViewController& entry, int row) {
        auto* list = entry.keyList();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        pump();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        pump();
        pump();
    }
    static std::string shownNumber(app::NummerEingabeTableViewController& entry) {
        auto* cell = qobject_cast<qvrsimpleui::QVTableViewTextFieldCell*>(cellAt(entry, 0, 0));
        return cell ? cell->textField()->text().toStdString() : "<no field>";
    }
    // Saves on the editor and waits for the alert, which says this.
    void saveExpectingAlert(app::RedirectionEditorBase& editor, const std::string& title, const std::string& text) {
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([] { return visibleAlert("alert") != nullptr; }));
        EXPECT_EQ(visibleAlert("alert")->text().toStdString(), title);
        EXPECT_EQ(visibleAlert("alert")->informativeText().toStdString(), text);
    }
    // Whether the program's log holds a line with this text since the set-up.
    bool logged(const std::string& text) {
        for (const auto& line : programLog->lines())
            if (line.second.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<nlohmann::json> posts() {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : apptest::pbxRequestsTo("POST", kRedirects))
            bodies.push_back(nlohmann::json::parse(request.body)["settings"]);
        return bodies;
    }

    app::SettingsLinks saved_;
    std::shared_ptr<apptest::LogCapture> programLog = std::make_shared<apptest::LogCapture>();
    std::unique_ptr<QMainWindow> window;
    app::RedirectionConfigurationTableViewController* screen = nullptr;
    app::QVNavigationController* navigation = nullptr;
};

TEST_F(ForwardingScreens, EachRuleShowsItsThreeRowsWithTheDelayTexts) {
    auto& rules = showRules({ruleJson("INTERNAL", 0, "VOICEMAIL"), ruleJson("EXTERNAL", 1),
                             ruleJson("EXTERNAL", 20, "REDIRECT", "0302"), ruleJson("INTERNAL", 20, "NO_OPERATION")});
    ASSERT_EQ(rules.simpleSections().size(), 4u);
    EXPECT_EQ(rules.simpleSections()[0]->title, L10n::umleitungIntern());
    EXPECT_EQ(rules.simpleSections()[1]->title, L10n::umleitungExtern());
    const std::vector<std::pair<std::string, std::string>> expected[] = {
        {{L10n::immediately(), L10n::detailUmleitungMailbox()}, {L10n::parallelrufItem(), "-"},
         {L10n::belegtItem(), L10n::detailUmleitungMailbox()}},
        {{L10n::redirectionDelayAfterOneSecond(), "0301"}, {L10n::parallelrufItem(), "-"},
         {L10n::belegtItem(), L10n::detailUmleitungMailbox()}},
        {{L10n::redirectionDelay(20), "0302"}, {L10n::parallelrufItem(), "-"},
         {L10n::belegtItem(), L10n::detailUmleitungMailbox()}},
        {{L10n::detailUmleitungTitle(), "-"}, {L10n::parallelrufItem(), "-"},
         {L10n::belegtItem(), L10n::detailUmleitungMailbox()}},
    };
    for (int s = 0; s < 4; ++s) {
        std::vector<std::pair<std::string, std::string>> shown;
        for (const auto& row : rules.simpleSections()[s]->rows) shown.emplace_back(row->title(), row->detailText());
        EXPECT_EQ(shown, expected[s]) << s;
    }
    EXPECT_NE(L10n::redirectionDelay(20).find("20"), std::string::npos) << L10n::redirectionDelay(20);
}

TEST_F(ForwardingScreens, ARuleWithoutAFieldFailsTheLoadAndNothingIsSent) {
    auto& rules = showRules({ruleJson("INTERNAL", 5), ruleJson("EXTERNAL", 5)});
    auto broken = nlohmann::json::parse(ruleJson("EXTERNAL", 5));
    broken.erase("redirectSip");
    ASSERT_TRUE(apptest::route("GET", kRedirects, 200, "[" + ruleJson("INTERNAL", 5) + "," + broken.dump() + "]"));
    ASSERT_TRUE(apptest::route("POST", kRedirects, 200, "[]"));
    // Back from an editor the screen reloads: the broken answer drops the
    // rules shown before, so no save can send them.
    tapRow(rules, 1, 1);
    auto* parallel = top<app::RedirectionParallelCallTableViewController>();
    ASSERT_NE(parallel, nullptr);
    QTest::mouseClick(parallel->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return visibleAlert("alert") != nullptr; }));
    EXPECT_EQ(visibleAlert("alert")->text().toStdString(), L10n::error());
    EXPECT_EQ(visibleAlert("alert")->informativeText().toStdString(), L10n::redirectionLoadFailed())
        << "a sentence, not the reader's error";
    EXPECT_TRUE(logged("Call forwarding not loaded: " +
                       framework::QVServiceManagerError::codingError().localizedDescription()));
    visibleAlert("alert")->close();
    EXPECT_TRUE(rules.redirections().empty());
    EXPECT_EQ(rowTitles(rules, 0), std::vector<std::string>{L10n::loadingRedirections()});
    EXPECT_EQ(rules.simpleSections().size(), 1u);
    tapRow(rules, 0, 0);
    EXPECT_EQ(top<QWidget>(), screen) << "the loading row opens nothing";
    EXPECT_TRUE(posts().empty());
}

// A save the PBX refuses: the user reads what failed and what to do, the
// service's own text (once shown as the message) goes to the log, and the
// editor stays with the change.
TEST_F(ForwardingScreens, ARefusedSaveIsToldInASentenceWithTheDetailInTheLog) {
    auto& rules = showRules({ruleJson("EXTERNAL", 5)});
    const struct {
        int status;
        std::string body, detail;
    } refusals[] = {
        {404, R"({"error":"no route for POST"})", "Code: 404"},
        {500, "<html>down</html>", "Code: 500"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.status);
        ASSERT_TRUE(apptest::route("POST", kRedirects, refusal.status, refusal.body));
        tapRow(rules, 0, 0);
        auto* editor = top<app::RedirectionCallTableViewController>();
        ASSERT_NE(editor, nullptr);
        clickRadio(*editor, 0, 2);
        enterNumber("0172");
        ASSERT_NO_FATAL_FAILURE(saveExpectingAlert(*editor, L10n::umleitungSaveFailed(), L10n::redirectionSaveFailedHint()));
        EXPECT_TRUE(logged("Call forwarding not saved: ")) << "the detail is in the log";
        EXPECT_TRUE(logged(refusal.detail));
        visibleAlert("alert")->close();
        pump();
        EXPECT_EQ(top<app::RedirectionCallTableViewController>(), editor) << "a refused save does not look done";
        EXPECT_EQ(screen->redirections()[0]->actionPhoneNumber, "0301") << "the list keeps what the PBX holds";
        navigation->popViewController();
        ASSERT_TRUE(pumpUntil([&] { return navigation->stack()->top() == screen; }));
        ASSERT_TRUE(pumpUntil([&] { return screen->redirections().size() == 1; })) << "back, the screen reloads";
    }
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(ForwardingScreens, TheNumberEntryStartsFromTheKnownNumberAndTakesSpeedDialKeys) {
    useSpeedDialKeys();
    auto& rules = showRules({ruleJson("EXTERNAL", 5)});
    ASSERT_TRUE(apptest::route("POST", kRedirects, 200, "[]"));
    tapRow(rules, 0, 0);
    auto* editor = top<app::RedirectionCallTableViewController>();
    ASSERT_NE(editor, nullptr);
    clickRadio(*editor, 0, 2);
    auto* entry = top<app::NummerEingabeTableViewController>();
    ASSERT_NE(entry, nullptr) << "forwarding to a number already: the row opens the entry";
    EXPECT_EQ(shownNumber(*entry), "0301");
    EXPECT_EQ(keysTitle(*entry), L10n::kurzwahlen());
    EXPECT_EQ(shownKeys(*entry),
              (std::vector<std::pair<std::string, std::string>>{{"Reception", "100"}, {"Ben", "0172 555"}}));

    // A key fills the field and reports; another replaces it; the entry stays.
    for (const auto& [row, number] : {std::pair{1, "0172 555"}, std::pair{0, "100"}}) {
        tapKey(*entry, row);
        ASSERT_EQ(top<app::NummerEingabeTableViewController>(), entry);
        EXPECT_EQ(shownNumber(*entry), number);
        EXPECT_EQ(editor->redirectNumber, number);
    }
    navigation->popViewController();
    pump();
    EXPECT_EQ(rowTitles(*editor, 0).at(2), L10n::detailToNumber() + " 100");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return posts().size() == 1; }));
    EXPECT_EQ(posts()[0][0]["redirectSip"], "100");
}

TEST_F(ForwardingScreens, TheSpeedDialSectionFollowsTheKeysAndCanBeLeftOut) {
    struct Case {
        const char* name;
        bool showKurzwahl;
        bool keys;
        bool listShown;
        std::string title;
        std::size_t keyRows;
    };
    const Case cases[] = {{"no keys", true, false, true, "", 0},
                          {"two keys", true, true, true, L10n::kurzwahlen(), 2},
                          {"left out", false, true, false, "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keys) useSpeedDialKeys();
        else app::SettingsLinks::current().speedDialKeys = [] { return std::vector<framework::Kurzwahl::Ptr>{}; };
        auto* entry = new app::NummerEingabeTableViewController;
        entry->showKurzwahl = c.showKurzwahl;
        uikit::NavigationStack stack(entry);
        stack.show();
        pump();
        EXPECT_EQ(shownNumber(*entry), "") << "opened without a number";
        ASSERT_EQ(entry->simpleSections().size(), 1u);
        EXPECT_EQ(rowTitles(*entry, 0), std::vector<std::string>{L10n::number()});
        EXPECT_EQ(entry->keyList()->isVisible(), c.listShown);
        EXPECT_EQ(keysTitle(*entry), c.title);
        EXPECT_EQ(shownKeys(*entry).size(), c.keyRows);
    }
}

// A company's worth of keys: the entry paints the keys it shows, so its
// widgets stay as many as with two keys, and a key far down fills the field
// (counted after the click, which rebuilds the field).
TEST_F(ForwardingScreens, TenThousandSpeedDialKeysKeepTheWidgetsAndAKeyFarDownFillsTheField) {
    // Widgets after a click on a key far down (or the last of few).
    const auto widgetsWith = [&](int count) {
        std::vector<framework::Kurzwahl::Ptr> keys;
        for (int i = 1; i <= count; ++i) {
            auto key = framework::Kurzwahl::make();
            key->buttonID = i;
            key->setName("Key " + std::to_string(i));
            key->setNumber(std::to_string(5000 + i));
            keys.push_back(key);
        }
        app::SettingsLinks::current().speedDialKeys = [keys] { return keys; };
        auto* entry = new app::NummerEingabeTableViewController;
        uikit::NavigationStack stack(entry);
        stack.resize(400, 600);
        stack.show();
        pump();
        EXPECT_EQ(entry->keyList()->model()->rowCount(), count);
        // The field stands whole above the keys (its table follows its rows,
        // which the table shows after its queued reload).
        auto* field = cellAt(*entry, 0, 0);
        EXPECT_TRUE(field && field->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return field && entry->tableView()->height() >= field->height(); }, 2000));
        if (field) {
            const QRect shown(field->mapTo(entry, QPoint(0, 0)), field->size());
            EXPECT_GE(shown.height(), 30);
            EXPECT_TRUE(entry->tableView()->geometry().contains(shown.adjusted(1, 1, -1, -1)))
                << "field " << shown.y() << "+" << shown.height() << " in table of height "
                << entry->tableView()->height();
        }
        const int row = std::min(count - 1, 8765);
        tapKey(*entry, row);
        EXPECT_EQ(shownNumber(*entry), std::to_string(5001 + row));
        return entry->findChildren<QWidget*>().size();
    };
    const auto few = widgetsWith(2);
    const auto many = widgetsWith(10000);
    EXPECT_EQ(many, few) << "no widget per key";
}

TEST_F(ForwardingScreens, ABusyNumberFromTheNumberEntryIsSentForTheRuleThatWasOpened) {
    // Two external rules: the editor opened on the second one changes it.
    auto& rules = showRules({ruleJson("INTERNAL", 5), ruleJson("EXTERNAL", 5), ruleJson("EXTERNAL", 20)});
    ASSERT_TRUE(apptest::route("POST", kRedirects, 200, "[]"));
    tapRow(rules, 2, 2);
    auto* editor = top<app::RedirectionCallTableViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isBusy);
    EXPECT_EQ(editor->simpleSections().size(), 1u) << "no delay while busy";
    EXPECT_EQ(editor->simpleSections()[0]->title, L10n::detailBelegtTitle());
    clickRadio(*editor, 0, 2);
    enterNumber("0172");
    EXPECT_EQ(editor->action, app::Redirection::Action::toPhoneNumber);
    EXPECT_EQ(rowTitles(*editor, 0).at(2), L10n::detailToNumber() + " 0172");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return posts().size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return navigation->stack()->top() == screen; })) << "the editor is popped";
    const auto body = posts()[0];
    auto expected = body;
    expected[2]["actionBusy"] = "VOICEMAIL";
    expected[2]["redirectSipBusy"] = "";
    // Everything else went back as the server sent it.
    const auto original = nlohmann::json::array({nlohmann::json::parse(ruleJson("INTERNAL", 5)),
                                                 nlohmann::json::parse(ruleJson("EXTERNAL", 5)),
                                                 nlohmann::json::parse(ruleJson("EXTERNAL", 20))});
    for (std::size_t i = 0; i < 3; ++i)
        for (const auto& key : {"action", "redirectSip", "unaccessibleSeconds", "mobileStatus", "type"})
            EXPECT_EQ(body[i][key], original[i][key]) << i << " " << key;
    EXPECT_EQ(body[1]["actionBusy"], "VOICEMAIL");
    EXPECT_EQ(body[2]["actionBusy"], "REDIRECT");
    EXPECT_EQ(body[2]["redirectSipBusy"], "0172");
}

TEST_F(ForwardingScreens, AnErasedNumberIsRefusedAndAnOldServerKeepsTheEditorOpen) {
    auto& rules = showRules({ruleJson("EXTERNAL", 5)});
    // The parallel call: a number typed, then erased.
    tapRow(rules, 0, 1);
    auto* parallel = top<app::RedirectionParallelCallTableViewController>();
    ASSERT_NE(parallel, nullptr);
    clickRadio(*parallel, 0, 1);
    enterNumber("5", true);
    EXPECT_TRUE(parallel->isParallelCallActive);
    QTest::mouseClick(parallel->saveButton(), Qt::LeftButton);
    pump();
    ASSERT_TRUE(pumpUntil([] { return visibleAlert("alert") != nullptr; }));
    EXPECT_EQ(visibleAlert("alert")->text().toStdString(), L10n::emptyNumberErrorTitle());
    EXPECT_EQ(visibleAlert("alert")->informativeText().toStdString(), L10n::emptyNumberErrorMessage());
    visibleAlert("alert")->close();
    EXPECT_FALSE(parallel->saving());
    EXPECT_TRUE(posts().empty());

    // Below API version 3: the version alert on the editor, which stays.
    settings->restControllerManagerVersion.setWrappedValue(2);
    clickRadio(*parallel, 0, 1);
    enterNumber("0160");
    ASSERT_NO_FATAL_FAILURE(saveExpectingAlert(*parallel, L10n::error(), L10n::cannotSaveRedirectionWithThisServerversion()));
    EXPECT_TRUE(parallel->saving());
    EXPECT_EQ(top<app::RedirectionParallelCallTableViewController>(), parallel);
    EXPECT_TRUE(posts().empty());
    EXPECT_FALSE(screen->redirections()[0]->paralellCallActive) << "the refused change is not kept";
}

}  // namespace
