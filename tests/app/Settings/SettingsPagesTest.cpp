// The settings pages on the offscreen platform over a settings suite in a
// temporary app-group folder, clicked with QTest; the PBX's settings writer
// and the logout are recording stand-ins that answer when the test says.
#include <gtest/gtest.h>
#include <QImage>
#include <QGuiApplication>
#include <sstream>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVRSimpleUI/KitPlatform.h"
#include "QVRSimpleUI/SelectorViews.h"
#include "QVRSimpleUI/SettingRows.h"
#include "QVRSimpleUI/TableCells.h"
#include "uikit/TableView.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "app/ViewController/Settings/View/PageActivityIndicator.h"
#include "app/ViewController/Settings/View/SettingsAudioTableViewController.h"
#include "app/ViewController/Settings/View/SettingsGeneralGroup.h"
#include "app/ViewController/Settings/View/SettingsIconSelectViewController.h"
#include "app/Views/SettingsLinks.h"
#include "app/ViewController/Settings/View/SettingsMessagingTableViewGroup.h"
#include "app/ViewController/Settings/View/SettingsNotificationViewController.h"
#include "app/ViewController/Settings/View/SettingsRootViewController.h"
#include "app/ViewController/Settings/View/SettingsTelefonieViewController.h"
#include "app/ViewController/Settings/View/StateMessageConfigurationTableViewController.h"
#include "app/ViewController/Settings/View/UserDataViewController.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/TempDir.h"
#include "uikit/NavigationStack.h"
#include "uikit/OffscreenApp.h"
#include "SettingsPageDriver.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using framework::L10n;
using qvrsimpleui::SectionList;

// Records the writes of the user's PBX settings and answers them when told.
class RecordingSettingsManager : public framework::ServerSettingsManager {
public:
    // The base gets a callback that yields null and an environment in which the defaults pointer
    // is filled in, so the writes these tests make go through the overrides below. The manager
    // keeps a pointer to the store, which therefore has to outlive it.
    explicit RecordingSettingsManager(framework::SharedDefaults& store)
        : ServerSettingsManager([] { return nullptr; }, environmentOver(store)) {}
    static Environment environmentOver(framework::SharedDefaults& store) {
        Environment environment;
        environment.defaults = &store;
        return environment;
    }
    // The request is noted at once, but the value reaches the store when answer(true) runs. The
    // store is written before the completion is called, so a page that rebuilds in its completion
    // already reads the new value. A refusal leaves the store as it was.
    void setRosterAckSetting(framework::RosterAckSetting value, WriteCompletion completion) override {
        calls.push_back("rosterAck " + std::string(framework::rawValue(value)));
        pending = [this, value, completion](bool accept) {
            if (accept) defaults().rosterAckSetting.setWrappedValue(value);
            finish(completion, accept);
        };
    }
    void setMirrorOnPhoneToIM(bool value, WriteCompletion completion) override {
        calls.push_back(value ? "mirror true" : "mirror false");
        pending = [this, value, completion](bool accept) {
            if (accept) defaults().mirrorOnPhoneToIM.setWrappedValue(value);
            finish(completion, accept);
        };
    }
    // Unlike the other writes, an accepted one puts nothing into the store. The list is kept in
    // sentMessages exactly as it arrived, so a test can compare it entry by entry, blanks and
    // spaces included.
    void setPEPDEfaultMessages(std::vector<std::string> messages, WriteCompletion completion) override {
        sentMessages = messages;
        calls.push_back("messages");
        pending = [this, completion](bool accept) { finish(completion, accept); };
    }
    void updateEnableSRTP(bool value, WriteCompletion completion) override {
        calls.push_back(value ? "srtp true" : "srtp false");
        pending = [this, value, completion](bool accept) {
            if (accept) defaults().enableSRTP.setWrappedValue(value);
            finish(completion, accept);
        };
    }
    // Five entries with blanks at indexes 2 and 3 give the status texts page five fields. The test
    // types into the blank one at index 2 and expects the blank one at index 3 to keep its place.
    std::vector<std::string> currentPepDefaultMessages() const override { return {"a", "b", "", "", "e"}; }
    void answer(bool accept) {
        // The continuation is taken out and the member cleared before it runs. A completion that
        // starts another write can then park a new continuation without having it wiped
        // afterwards.
        auto run = std::move(pending);
        pending = nullptr;
        // Fails when no write is waiting, such as after a click that sent nothing. The assertion
        // leaves this method alone, so the calling test goes on to its next line.
        ASSERT_TRUE(run);
        run(accept);
    }

    std::vector<std::string> calls;
    std::vector<std::string> sentMessages;
    // Holds one unanswered write. A second request before the answer replaces the first, whose
    // completion then does not run, so a test answers each write before it provokes the next.
    std::function<void(bool)> pending;

private:
    // Turns the test's yes or no into the result type the pages receive: an empty success, or a
    // failure carrying the noUserData error.
    static void finish(const WriteCompletion& completion, bool accept) {
        if (accept) completion(WriteResult::success(velisto::Unit{}));
        else completion(WriteResult::failure(framework::QVServiceManagerError::noUserData()));
    }
};

class SettingsPages : public ::testing::Test, protected apptest::SettingsPageDriver {
protected:
    SettingsPages() : SettingsPageDriver(900) {}
    // The application object comes first because widgets can't exist without it. The folder, the
    // store and the manager follow in that order, each built on the one before, and the links are
    // replaced last, when what they return exists.
    void SetUp() override {
        uikit::OffscreenApp::instance();
        qvrsimpleui::KitPlatform::setDesktop(true);
        auto dir = testsupport::TempDir::create("settingspages");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        // The container folder is made before the store is opened over it.
        std::filesystem::create_directories(dir_->path() / "group");
        store = std::make_unique<framework::SharedDefaults>(accessFor(dir_->path() / "group"));
        manager = std::shared_ptr<RecordingSettingsManager>(new RecordingSettingsManager(*store));
        // The links are shared by the whole process, so a copy is taken before the hooks are
        // replaced. TearDown puts it back; otherwise the next test would call lambdas that point
        // into a destroyed fixture.
        saved_ = SettingsLinks::current();
        auto& links = SettingsLinks::current();
        links.defaults = [this]() -> framework::SharedDefaults& { return *store; };
        links.settingsManager = [this] { return manager; };
        // Keeps the completion instead of answering, so the test plays the engine and decides when
        // the repair ends and how: repaired, nothing to repair, or failed.
        links.repairDevices = [this](ChatEngine::RepairCompletion completion) { repair = std::move(completion); };
        links.account = [this] { return account; };
        links.ipTelephonyActive = [this] { return ipTelephony; };
        links.hasValidCredentials = [] { return true; };
        // The result is read from loggedIn at the time of the call, so a test can flip the flag
        // between two taps on the same page.
        links.accountCheck = [this] {
            ++accountChecks;
            return loggedIn;
        };
        // A second suite in its own file, apart from the app-group store. The telephony test reads
        // defaultCallType from here, not from the store.
        preferences = platform::DefaultsSuite::atPath(dir_->path() / "standard.json");
        links.preferences = [this] { return preferences; };
        links.accountForRegister = [this] { return sipAccount; };
        links.registerSIPAccount = [this] { ++registrations; };
        links.showWalkThrough = [this](QWidget*) { ++walkThroughs; };
        // The request is recorded now, and the new mode is stored when the test calls dndDone.
        // Storing comes before the completion, so a rebuild started by the completion shows the
        // new mode.
        links.setDND = [this](bool enabled, std::function<void()> completion) {
            dndRequests.push_back(enabled);
            dndDone = [this, enabled, completion] {
                store->dndMode.setWrappedValue(enabled);
                completion();
            };
        };
        // The fixture takes ownership of the screen it is handed, so the test can inspect it and
        // it is deleted with the fixture.
        links.openPopover = [this](QWidget* screen) { popovers.emplace_back(screen); };
        links.loadCodecs = [this] { ++codecLoads; };
        links.resetCodecs = [this] { ++codecResets; };
        // deleteDB is what tells a plain logout (false) from an account removal (true), so the
        // list shows both how many logouts ran and of which kind.
        links.logout = [this](bool deleteDB, std::function<void()> completion) {
            logouts.push_back(deleteDB);
            logoutDone = std::move(completion);
        };
    }
    void TearDown() override {
        // The pages go first, while the store, the manager and the hooks they use still exist. The
        // drain then lets work they left behind finish against the same hooks, and after that the
        // old links return.
        stack.reset();
        drain();
        SettingsLinks::current() = saved_;
    }
    // Each call makes a new access object over the same paths. Two calls with one container
    // therefore give two independent users of one settings file, which is how a test imitates a
    // second process.
    static std::shared_ptr<framework::SharedDefaultsAccess> accessFor(const std::filesystem::path& container) {
        return std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(container / "Preferences" / "group.json"), container);
    }
    // Digs the combo box out of a selector row: the cell hosts a view, and the view owns the
    // picker. A row of another kind gives null instead of a bad cast. A rebuild can replace the
    // cells, so tests fetch the picker again after one.
    QComboBox* picker(qvrsimpleui::QVSimpleTableViewController& page, int section, int row) {
        auto* hosting = qobject_cast<qvrsimpleui::HostingCell*>(cell(page, section, row));
        if (!hosting) return nullptr;
        auto* view = qobject_cast<qvrsimpleui::NonGenericItemSelectorView*>(hosting->contentController());
        return view ? view->picker() : nullptr;
    }
    // Looks through the top-level windows for a widget of the given class, taking the window
    // itself or the first match below it. It finds pages and overlays that may open in a window of
    // their own, and gives null if there is none.
    template <class W>
    static W* anywhere() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<W*>(top) ? qobject_cast<W*>(top) : top->findChild<W*>()) return found;
        return nullptr;
    }
    // Alerts are told apart by object name, not by their translated text. The default name is the
    // general settings alert; the logout questions have their own. Without a stack there is no
    // window to search, so the result is null.
    QMessageBox* alert(const char* name = "SettingsAlert") {
        return stack ? stack->window()->findChild<QMessageBox*>(QString::fromLatin1(name)) : nullptr;
    }

    // Declared first and so destroyed last, after the store, the manager and the preferences that
    // work on paths inside this folder.
    std::unique_ptr<testsupport::TempDir> dir_;
    std::unique_ptr<framework::SharedDefaults> store;
    std::shared_ptr<RecordingSettingsManager> manager;
    SettingsLinks saved_;
    ChatEngine::RepairCompletion repair;
    SettingsLinks::Account account;
    bool ipTelephony = true;
    bool loggedIn = true;
    int accountChecks = 0;
    std::vector<bool> logouts;
    std::function<void()> logoutDone;
    std::shared_ptr<platform::DefaultsSuite> preferences;
    // Empty until a test sets it, which stands for a user without a SIP account.
    std::optional<VelistoAccountConfig> sipAccount;
    int registrations = 0;
    int walkThroughs = 0;
    std::vector<bool> dndRequests;
    std::function<void()> dndDone;
    std::vector<std::unique_ptr<QWidget>> popovers;
    int codecLoads = 0;
    int codecResets = 0;
};

// --- the grouped page frame -------------------------------------------------

// A group with one bound switch and a row that shows only while it is on.
class AvatarGroup : public SimpleTableViewGroup {
public:
    explicit AvatarGroup(framework::SharedDefaults& store) : store_(store) {}
    // The rows come from a lambda that reads the store when it runs, so the second row follows the
    // current value of the switch. The lambda captures the group, which the page owns, so the
    // group has to live as long as its sections.
    SectionList sections() override {
        return {qvrsimpleui::QVSimpleTableViewSection::make()->withRows([this] {
            qvrsimpleui::RowList rows{qvrsimpleui::QVSimpleSwitchRow::make("Avatar", store_.showImageInAvatar)->simpleRow()};
            if (store_.showImageInAvatar.wrappedValue())
                rows.push_back(qvrsimpleui::QVSimpleTableViewRow::make("Pictures shown", qvrsimpleui::QVSimpleTableViewRowType::detail));
            return rows;
        })};
    }

private:
    framework::SharedDefaults& store_;
};

TEST_F(SettingsPages, GroupFrameRebuildsOncePerRealChangeFromAnyWriter) {
    store->showImageInAvatar.setWrappedValue(false);
    auto* page = show(new SimpleGroupTableViewController(std::make_unique<AvatarGroup>(*store)));
    // The count so far is the baseline. The checks below compare against it, so the number of
    // builds it takes to show the page doesn't matter.
    const int shown = page->rebuildCount();
    ASSERT_EQ(rowTitles(*page, 0), std::vector<std::string>{"Avatar"});

    // The user flips the switch: one rebuild, the dependent row appears.
    auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 0, 0));
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_EQ(page->rebuildCount(), shown + 1);
    EXPECT_EQ(rowTitles(*page, 0), (std::vector<std::string>{"Avatar", "Pictures shown"}));

    // The same value again: nothing.
    store->showImageInAvatar.setWrappedValue(true);
    drain();
    EXPECT_EQ(page->rebuildCount(), shown + 1);

    // Another writer of the same suite (as another process writes it): one rebuild.
    framework::SharedDefaults other(accessFor(dir_->path() / "group"));
    other.showImageInAvatar.setWrappedValue(false);
    // A change from another access object arrives at no fixed moment, so the loop waits in steps
    // of 10 ms, 200 at most, or about two seconds. It ends as soon as the count moves; if that
    // doesn't happen, the check below fails.
    for (int i = 0; i < 200 && page->rebuildCount() == shown + 1; ++i) {
        QTest::qWait(10);
        drain();
    }
    // Two in total: one for the click and one for the other writer. The repeated value in between
    // added none.
    EXPECT_EQ(page->rebuildCount(), shown + 2);
    EXPECT_EQ(rowTitles(*page, 0), std::vector<std::string>{"Avatar"});

    // Once the page is gone, changes reach nothing.
    stack.reset();
    // Work the closed page left queued runs here, before the next write. No check follows that
    // write: the step passes if a change with no page to receive it goes through without a crash.
    drain();
    store->showImageInAvatar.setWrappedValue(true);
    drain();
}

TEST_F(SettingsPages, EmptyGroupShowsAnEmptyTable) {
    // The plain group class is used without overriding anything, so it supplies no sections and
    // the page must cope with an empty list.
    auto* page = show(new SimpleGroupTableViewController(std::make_unique<SimpleTableViewGroup>()));
    EXPECT_EQ(page->numberOfSections(), 0);
}

// --- the settings root ---------------------------------------------------------

TEST_F(SettingsPages, RootRowsFollowChatAndIpTelephony) {
    struct Case {
        bool chatDisabled;
        bool ipTelephony;
        std::vector<std::string> sections;
    };
    // Each case drops one section from the full list of seven. Disabled chat removes messaging,
    // and inactive IP telephony removes audio, while the telephony section stays in both.
    const std::vector<Case> cases{
        {false, true,
         {L10n::accountSectionTitle(), L10n::menuGeneral(), L10n::telephony(), L10n::settingsAudio(),
          L10n::settingsNotification(), L10n::menuMessaging(), L10n::infoSectionTitle()}},
        {true, true,
         {L10n::accountSectionTitle(), L10n::menuGeneral(), L10n::telephony(), L10n::settingsAudio(),
          L10n::settingsNotification(), L10n::infoSectionTitle()}},
        {false, false,
         {L10n::accountSectionTitle(), L10n::menuGeneral(), L10n::telephony(), L10n::settingsNotification(),
          L10n::menuMessaging(), L10n::infoSectionTitle()}},
    };
    for (const auto& c : cases) {
        // Both switches are set before the root page is created, so its first build already sees
        // them.
        store->exp_DisableChat.setWrappedValue(c.chatDisabled);
        ipTelephony = c.ipTelephony;
        auto* root = show(new SettingsRootViewController);
        EXPECT_EQ(sectionTitles(*root), c.sections) << c.chatDisabled << c.ipTelephony;
    }
}

TEST_F(SettingsPages, RootAccountRowNamesTheRpcHostFirstAndChecksTheLogin) {
    // Both hosts are given so that the choice shows: this row takes the RPC host, while the
    // account page, tested further down, prefers the REST host.
    account = {std::string("rpc.example"), std::string("rest.example"), std::string("Ann")};
    loggedIn = false;
    auto* root = show(new SettingsRootViewController);
    const auto& row = root->simpleSections().at(0)->rows.at(0);
    EXPECT_EQ(row->title(), "rpc.example");
    EXPECT_EQ(row->detailText(), "Ann");

    // Not logged in: the check runs, no account page opens.
    tap(*root, 0, 0);
    EXPECT_EQ(accountChecks, 1);
    EXPECT_EQ(anywhere<UserDataViewController>(), nullptr);

    loggedIn = true;
    tap(*root, 0, 0);
    // The search covers the top-level windows because this page isn't pushed. The stack count of 2
    // checked below is the root plus the general page, with no place for the account page.
    EXPECT_NE(anywhere<UserDataViewController>(), nullptr);

    // A page row pushes its page, titled with the row.
    tap(*root, 1, 0);
    ASSERT_EQ(stack->count(), 2);
    EXPECT_NE(qobject_cast<SettingsGeneralViewController*>(stack->top()), nullptr);
    EXPECT_EQ(stack->top()->windowTitle().toStdString(), L10n::menuGeneral());
}

// --- the general page ----------------------------------------------------------

TEST_F(SettingsPages, GeneralPageShowsTheDecryptionRowOnlyWhenOn) {
    // With the setting off the first section holds the avatar row alone; with it on the decryption
    // row comes before it, at index 0.
    for (bool decrypt : {false, true}) {
        store->decryptMessagesIniOSExtension.setWrappedValue(decrypt);
        auto* page = show(new SettingsGeneralViewController);
        std::vector<std::string> expected;
        if (decrypt) expected.push_back(L10n::settingExtensionDecryption());
        expected.push_back(L10n::optionShowAvatar());
        EXPECT_EQ(rowTitles(*page, 0), expected);
        EXPECT_EQ(sectionTitles(*page).at(1), L10n::kurzwahl());
        // No alternate icons here; the theme row needs two themes.
        EXPECT_EQ(page->simpleSections().back()->footerText, L10n::defaultAppForTelHint());
        // The decryption row reports a state and can't be changed here: it shows as on, and user
        // interaction is explicitly false, not just left unset.
        if (decrypt) {
            const auto& info = page->simpleSections()[0]->rows[0];
            EXPECT_TRUE(info->isOn());
            EXPECT_EQ(info->userInteractionEnabled(), std::optional<bool>(false));
        }
    }
}

// The speed-dial section has no footer and the telephone-links section no
// header: the two sit one plain gap apart, not with a blank band of empty
// texts between them, and no empty header or footer line is drawn.
TEST_F(SettingsPages, GeneralPageSectionsWithoutTextsSitOneGapApart) {
    auto* page = show(new SettingsGeneralViewController);
    ASSERT_EQ(sectionTitles(*page).at(1), L10n::kurzwahl());
    ASSERT_EQ(page->simpleSections().at(2)->footerText, L10n::defaultAppForTelHint());
    QWidget* content = page->tableView()->widget();
    // Forces the layout to be computed now. Without it the cells could still have old or empty
    // geometry and the gap would be measured wrongly.
    content->layout()->activate();
    QWidget* lastSpeedDial = cell(*page, 1, 1);
    QWidget* telLinks = cell(*page, 2, 0);
    ASSERT_TRUE(lastSpeedDial && telLinks);
    // QRect::bottom() is the last row of pixels inside the cell, so one more is subtracted to
    // count the free ones between. A cell from 0 to 39 followed by one at 50 gives 50 - 39 - 1 =
    // 10.
    const int gap = telLinks->geometry().top() - lastSpeedDial->geometry().bottom() - 1;
    EXPECT_GE(gap, uikit::TableView::kSectionGap) << "the sections stay apart";
    // One pixel above the normal gap is tolerated. A blank band of empty texts between the
    // sections would exceed that.
    EXPECT_LE(gap, uikit::TableView::kSectionGap + 1);
    // Headers and footers are direct children of the content widget. Labels inside cells lie
    // deeper and are left out, since an empty label there is no fault of the section frame.
    for (auto* label : content->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(label->text().isEmpty()) << "an empty header or footer line";
}

TEST_F(SettingsPages, GeneralPageColumnsChoiceIsStoredAndRebuildsThePage) {
    store->numberOfKurzwahlColumns.setWrappedValue(framework::KurzwahlColumnSetting::one);
    auto* page = show(new SettingsGeneralViewController);
    const int before = page->rebuildCount();
    auto* combo = picker(*page, 1, 0);
    ASSERT_NE(combo, nullptr);
    // The combo box needs the focus to take the key. Down moves it one entry, from one column to
    // two, without opening its popup list.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    drain();
    EXPECT_EQ(store->numberOfKurzwahlColumns.wrappedValue(), framework::KurzwahlColumnSetting::two);
    // One choice must cause one rebuild, even though the page both writes the value and shows it.
    EXPECT_EQ(page->rebuildCount(), before + 1);
}

// --- the chat page -------------------------------------------------------------

TEST_F(SettingsPages, ChatServerSettingsChangeOnlyAfterThePbxAccepted) {
    store->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
    auto* page = show(new SettingsMessagingTableViewController);
    ASSERT_EQ(page->simpleSections().size(), 6u);
    auto* combo = picker(*page, 1, 0);
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    drain();
    // Down moves the choice from "all" to the next entry, so one request for "colleagues" goes
    // out.
    EXPECT_EQ(manager->calls, std::vector<std::string>{"rosterAck colleagues"});
    // Not stored before the answer.
    EXPECT_EQ(store->rosterAckSetting.wrappedValue(), framework::RosterAckSetting::all);
    // The recorder now stores the value and then reports success, in that order.
    manager->answer(true);
    drain();
    EXPECT_EQ(store->rosterAckSetting.wrappedValue(), framework::RosterAckSetting::colleagues);
    EXPECT_EQ(picker(*page, 1, 0)->currentText().toStdString(), L10n::rosterAckSettingCollegues());
    EXPECT_EQ(alert(), nullptr);

    // A refusal keeps the store and the row and says so in a sentence.
    store->mirrorOnPhoneToIM.setWrappedValue(false);
    // Lets the page take in the stored false before the switch is fetched, so the click below is a
    // request for true.
    drain();
    auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 3, 0));
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_EQ(manager->calls.back(), "mirror true");
    manager->answer(false);
    drain();
    EXPECT_FALSE(store->mirrorOnPhoneToIM.wrappedValue());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text().toStdString(), L10n::error());
    EXPECT_EQ(alert()->informativeText().toStdString(), L10n::serverSettingSaveFailed());
    // The click had moved the switch to on. The cell is fetched again after the refusal, because
    // what counts is the row now on the page, which must be back at the stored off.
    auto* again = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 3, 0));
    EXPECT_FALSE(again->simpleSwitcth()->isChecked());
}

TEST_F(SettingsPages, DeviceRepairAlertsOnceAndNotAfterTheSafetyTimer) {
    struct Case {
        std::optional<bool> repaired;  // none: the engine fails
        std::string title;
    };
    // The three outcomes and their titles: true means something was cleaned up, false means there
    // was nothing to do, and no value stands for an engine error.
    for (const auto& c : std::vector<Case>{{true, L10n::cleanupWasDone()},
                                           {false, L10n::cleanupOk()},
                                           {std::nullopt, L10n::cleanupError()}}) {
        auto* page = show(new SettingsMessagingTableViewController);
        tap(*page, 4, 0);
        // The tap must have reached the engine hook. The completion it left there is called below
        // as the engine's answer.
        ASSERT_TRUE(repair);
        EXPECT_NE(page->window()->findChild<ModalActivityIndicatorViewController*>(), nullptr);
        // The completion accepts either a bool or an error, so the empty case is turned into an
        // error object here.
        if (c.repaired) repair(*c.repaired);
        else repair(dazererkit::MessageHandlerError::withStatusCode(7));
        // Cleared so that the check in the next round proves a new request was made and doesn't
        // pass on the completion of the last one.
        repair = nullptr;
        drain();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->text().toStdString(), c.title);
        EXPECT_EQ(page->window()->findChild<ModalActivityIndicatorViewController*>(), nullptr);
        // The safety timer later dismisses nothing: the alert stays.
        main.advance(121s);
        drain();
        EXPECT_NE(alert(), nullptr);
    }

    // An answer after 120 s: the overlay went with the timer, no alert.
    auto* page = show(new SettingsMessagingTableViewController);
    tap(*page, 4, 0);
    main.advance(120s);
    drain();
    EXPECT_EQ(page->window()->findChild<ModalActivityIndicatorViewController*>(), nullptr);
    // The engine answers after the page has given up waiting. The completion must still be
    // callable and must not raise an alert about a repair the user no longer sees running.
    repair(true);
    drain();
    EXPECT_EQ(alert(), nullptr);
}

// --- the status texts page -----------------------------------------------------

TEST_F(SettingsPages, StatusTextsAreSentAsTypedAndAFailureKeepsThePage) {
    auto* chat = show(new SettingsMessagingTableViewController);
    tap(*chat, 2, 0);
    // The row's page opens in the same window as the chat page, so it is searched for from there.
    auto* page = chat->window()->findChild<StateMessageConfigurationTableViewController*>();
    ASSERT_NE(page, nullptr);
    drain();
    // Five rows, one for each entry the manager returned, the blank ones included.
    ASSERT_EQ(page->numberOfRowsInSection(0), 5);
    auto fields = page->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 5);
    fields[2]->setFocus();
    // Two spaces in front and one behind show that the text is not trimmed on its way to the
    // manager.
    QTest::keyClicks(fields[2], "  busy ");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(manager->sentMessages, (std::vector<std::string>{"a", "b", "  busy ", "", "e"}));

    // QPointer turns null when the page is deleted. The test can thus ask whether the page closed
    // without touching a pointer that may be dead.
    QPointer<StateMessageConfigurationTableViewController> alive(page);
    manager->answer(false);
    drain();
    ASSERT_TRUE(alive);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text().toStdString(), L10n::error());

    // Saving again from the same page shows that the failure left it usable. This time the answer
    // is a success, and the page closes itself.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    drain();
    manager->answer(true);
    drain();
    EXPECT_FALSE(alive);
}

// --- the account page ----------------------------------------------------------

TEST_F(SettingsPages, AccountPageShowsTheRestHostFirst) {
    struct Case {
        SettingsLinks::Account account;
        std::string server;
    };
    // The REST host wins when both are known, the RPC host fills in when there is no REST host,
    // and with neither the row shows an empty text instead of failing.
    for (const auto& c : std::vector<Case>{{{std::string("rpc"), std::string("rest"), std::string("Ann")}, "rest"},
                                           {{std::string("rpc"), std::nullopt, std::string("Ann")}, "rpc"},
                                           {{std::nullopt, std::nullopt, std::nullopt}, ""}}) {
        account = c.account;
        auto* page = show(new UserDataViewController);
        EXPECT_EQ(page->simpleSections().at(0)->rows.at(0)->detailText(), c.server);
    }
}

TEST_F(SettingsPages, LogoutAndRemovalAskFirstAndRunOnce) {
    auto* page = show(new UserDataViewController);
    // Cancel changes nothing.
    tap(*page, 2, 0);
    ASSERT_NE(alert("logoutAlert"), nullptr);
    // The last button of this question is its cancel button, as the empty logout list below
    // confirms.
    QTest::mouseClick(alert("logoutAlert")->buttons().last(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(logouts.empty());

    // Removal asks twice, then logs out with the database deleted.
    QTest::mouseClick(page->logoutBarButton(), Qt::LeftButton);
    drain();
    ASSERT_NE(alert("logoutSheet"), nullptr);
    // The sheet and the second question each have a button named removeAccount, so the search
    // starts from the dialog in question and not from the window.
    QTest::mouseClick(alert("logoutSheet")->findChild<QPushButton*>("removeAccount"), Qt::LeftButton);
    drain();
    // The first confirmation must not log out yet; it leads to the second question.
    EXPECT_TRUE(logouts.empty());
    ASSERT_NE(alert("removeAccountAlert"), nullptr);
    QTest::mouseClick(alert("removeAccountAlert")->findChild<QPushButton*>("removeAccount"), Qt::LeftButton);
    drain();
    EXPECT_EQ(logouts, std::vector<bool>{true});
    // logoutDone has not been called, so the logout is still running and its overlay is up. The
    // checks below depend on that state.
    EXPECT_NE(page->window()->findChild<ModalActivityIndicatorViewController*>(), nullptr);

    // A second request while one runs is ignored.
    page->logout(false);
    tap(*page, 2, 0);
    // Neither the direct call nor the tap on the row added an entry. The tap doesn't even ask its
    // question while a logout is running.
    EXPECT_EQ(logouts, std::vector<bool>{true});
    EXPECT_EQ(alert("logoutAlert"), nullptr);
}

TEST_F(SettingsPages, LateLogoutClosesOnlyThePageThatAsked) {
    auto* page = new UserDataViewController;
    // The stack is built by hand because the account page has to be presented over something. Its
    // root is an empty widget, so closing the page leaves the stack standing.
    stack = std::make_unique<uikit::NavigationStack>(new QWidget);
    stack->resize(500, 900);
    stack->show();
    uikit::Presentation::present(stack->top(), page, uikit::Presentation::Style::modal);
    drain();
    QPointer<UserDataViewController> asked(page);
    page->logout(false);
    // After 300 s without an answer the overlay has gone, yet the page has to stay, since the
    // logout is not finished.
    main.advance(300s);
    drain();
    EXPECT_EQ(stack->window()->findChild<ModalActivityIndicatorViewController*>(), nullptr);
    ASSERT_TRUE(asked);
    // An alert the page shows meanwhile survives the late answer's overlay handling.
    showSettingsAlert(page, "meanwhile");
    logoutDone();
    drain();
    // The late answer still closes the page that asked for the logout, even though its overlay
    // left long before and another alert came up meanwhile.
    EXPECT_FALSE(asked);
}

// --- the telephony page -------------------------------------------------------

TEST_F(SettingsPages, TelephonySectionsFollowIpTelephony) {
    sipAccount = VelistoAccountConfig{"201", "pbx.example:5060", "secret"};
    // Active telephony gives five sections and three rows in the SIP section. Inactive, the
    // security and number format sections go and the SIP section has two rows.
    for (bool active : {true, false}) {
        ipTelephony = active;
        auto* page = show(new SettingsTelefonieViewController);
        std::vector<std::string> expected{L10n::cti(), L10n::walkthroughUseSipTitle(), L10n::settingBusyLight()};
        if (active) {
            expected.push_back(L10n::telephonySecuritySectionTitle());
            expected.push_back(L10n::numberFormattingActive());
        }
        EXPECT_EQ(sectionTitles(*page), expected);
        EXPECT_EQ(rowTitles(*page, 1).size(), active ? 3u : 2u);
    }
    // Inactive: the account row starts the onboarding's question.
    tap(*static_cast<SettingsTelefonieViewController*>(stack->top()), 1, 0);
    // The loop ended with telephony inactive, so the page on top of the stack is the one in that
    // state.
    EXPECT_EQ(walkThroughs, 1);
}

TEST_F(SettingsPages, TelephonyCtiSwitchStoresCtiOrSip) {
    auto* page = show(new SettingsTelefonieViewController);
    // The switch starts off, so the first click turns it on and stores 1, and the second turns it
    // off and stores 3.
    for (long long expected : {1LL, 3LL}) {
        // Fetched anew in each round, since a rebuild after the click can replace the cell.
        auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 0, 0));
        ASSERT_NE(sw, nullptr);
        QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
        drain();
        EXPECT_EQ(preferences->integer("defaultCallType"), expected);
        EXPECT_EQ(page->simpleSections()[0]->rows[0]->isOn(), expected == 1);
    }
}

TEST_F(SettingsPages, TelephonyPortRowTogglesTheOverrideAndRegistersAgain) {
    sipAccount = VelistoAccountConfig{"201", "pbx.example:5060", "secret"};
    auto* page = show(new SettingsTelefonieViewController);
    // Without an override the row shows port 5060 followed by the word for "standard" in brackets.
    // An override is shown as the bare number, as the next tap proves.
    EXPECT_EQ(page->simpleSections()[1]->rows[1]->detailText(), "5060 (" + L10n::standard() + ")");
    tap(*page, 1, 1);
    EXPECT_EQ(store->overrideSIPPort.wrappedValue(), std::optional<std::string>("5090"));
    EXPECT_EQ(page->simpleSections()[1]->rows[1]->detailText(), "5090");
    tap(*page, 1, 1);
    // The second tap removes the override altogether and does not store 5060, so the port is again
    // the one the account brings.
    EXPECT_EQ(store->overrideSIPPort.wrappedValue(), std::nullopt);
    // Both changes of the port, setting and clearing, need a new registration to take effect,
    // hence one for each tap.
    EXPECT_EQ(registrations, 2);

    // Over TLS the row shows the server's port and does nothing.
    store->sipConnectionTypeOnServer.setWrappedValue(std::string("TLS"));
    // The page is rebuilt by hand, so the test doesn't depend on the page watching this particular
    // setting.
    page->rebuild();
    drain();
    EXPECT_EQ(page->simpleSections()[1]->rows[1]->detailText(), "5060");
    tap(*page, 1, 1);
    // Still the two registrations from before: over TLS a tap neither changes the override nor
    // registers.
    EXPECT_EQ(registrations, 2);
}

TEST_F(SettingsPages, TelephonySrtpOverlayGoesOnceAndALateAnswerClosesNothing) {
    // The switch for SRTP is a row that has to be enabled first. It then stands at section 3, row
    // 1.
    store->showSRTPSetting.setWrappedValue(true);
    store->enableSRTP.setWrappedValue(false);
    auto* page = show(new SettingsTelefonieViewController);
    auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(cell(*page, 3, 1));
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    drain();
    // The click has asked the manager and stored nothing yet; the value changes with the answer
    // further down.
    EXPECT_EQ(manager->calls, std::vector<std::string>{"srtp true"});
    EXPECT_NE(anywhere<ModalActivityIndicatorViewController>(), nullptr);

    // The answer is held: the overlay leaves by 10 s.
    main.advance(10s);
    drain();
    EXPECT_EQ(anywhere<ModalActivityIndicatorViewController>(), nullptr);

    // Whatever the page shows meanwhile survives the late answer.
    showSettingsAlert(page, "meanwhile");
    drain();
    manager->answer(true);
    drain();
    ASSERT_NE(alert(), nullptr);
    // Comparing the text shows that the alert is the same one, neither closed nor replaced by
    // something the late answer brought.
    EXPECT_EQ(alert()->text(), "meanwhile");
    EXPECT_TRUE(store->enableSRTP.wrappedValue());
    EXPECT_TRUE(page->simpleSections()[3]->rows[1]->isOn());
    // The accepted change takes effect although its overlay had gone: the value is stored, the row
    // is on, and the account is registered once.
    EXPECT_EQ(registrations, 1);
}

// --- do-not-disturb and notifications --------------------------------------------

TEST_F(SettingsPages, DndRowSetsTheValueItStandsFor) {
    store->dndMode.setWrappedValue(false);
    auto* page = show(new SettingsNotificationViewController);
    ASSERT_EQ(sectionTitles(*page).size(), 3u);
    EXPECT_EQ(rowTitles(*page, 2), (std::vector<std::string>{L10n::dndModeActive(), L10n::dndModeInactive()}));

    // The cell is looked up on each call because the answer rebuilds the page in between. The
    // assertion inside leaves just this lambda, which is possible because it returns nothing.
    auto clickActive = [&] {
        auto* radio = cell(*page, 2, 0)->findChild<QRadioButton*>();
        ASSERT_NE(radio, nullptr);
        QTest::mouseClick(radio, Qt::LeftButton);
        drain();
    };
    clickActive();
    EXPECT_EQ(dndRequests, std::vector<bool>{true});
    EXPECT_NE(anywhere<ModalActivityIndicatorViewController>(), nullptr);
    // The answer is held: the overlay leaves by 10 s, the late answer rebuilds.
    main.advance(10s);
    drain();
    EXPECT_EQ(anywhere<ModalActivityIndicatorViewController>(), nullptr);
    showSettingsAlert(page, "meanwhile");
    // Stores the requested mode and then calls the page's completion, which makes the "active" row
    // show as on.
    dndDone();
    drain();
    EXPECT_NE(alert(), nullptr);
    EXPECT_TRUE(page->simpleSections()[2]->rows[0]->isOn());

    // "Active" again: do-not-disturb stays on, nothing is asked.
    clickActive();
    // The list has not grown. The row stands for a fixed value, so clicking it a second time must
    // not turn the mode off as a toggle would.
    EXPECT_EQ(dndRequests, std::vector<bool>{true});
    EXPECT_TRUE(store->dndMode.wrappedValue());
}

TEST_F(SettingsPages, NotificationPageWithoutTelephonyLinksToTheTelephonyPage) {
    ipTelephony = false;
    store->enableNotificationsForMissedCalls.setWrappedValue(true);
    // The settings window shows the page without a navigation stack.
    auto* page = new SettingsNotificationViewController;
    // The window becomes the page's parent and deletes it at the end of the test, before TearDown
    // restores the links the page uses.
    auto window = std::make_unique<QWidget>();
    page->setParent(window.get());
    window->resize(500, 900);
    window->show();
    drain();
    // One section more than with telephony active, where there are three. The extra one, at index
    // 3, holds the link to the telephony page.
    ASSERT_EQ(page->numberOfSections(), 4);
    EXPECT_EQ(page->simpleSections()[2]->footerText, L10n::dndModeExplanationSipOff());
    QTest::mouseClick(page->tableView()->cellAt({3, 0}), Qt::LeftButton, {}, QPoint(5, 5));
    drain();
    // With no stack to push onto, the telephony page goes through the popover hook, and the
    // fixture keeps it.
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_NE(qobject_cast<SettingsTelefonieViewController*>(popovers[0].get()), nullptr);

    auto* sw = qobject_cast<qvrsimpleui::SimpleTableViewSwitchCell*>(page->tableView()->cellAt({0, 0}));
    ASSERT_NE(sw, nullptr);
    QTest::mouseClick(sw->simpleSwitcth(), Qt::LeftButton);
    drain();
    EXPECT_FALSE(store->enableNotificationsForMissedCalls.wrappedValue());
    // The row shows the new state without a stack as well, so the page's updates don't depend on
    // how it is shown.
    EXPECT_FALSE(page->simpleSections()[0]->rows[0]->isOn());
}

// --- the audio page -----------------------------------------------------------

TEST_F(SettingsPages, AudioCodecsFollowTheStoredListAndAChoiceReappliesThem) {
    using framework::Codec;
    store->availableCodeces.setWrappedValue({Codec::g711a, Codec::opus});
    store->preferedCodec.setWrappedValue(Codec::g711a);
    auto* page = show(new SettingsAudioTableViewController);
    // Showing the page asks for the codecs once. The list on display comes from the store, where
    // the loaded codecs end up.
    EXPECT_EQ(codecLoads, 1);
    EXPECT_EQ(page->possibleCodecs(), (std::vector<Codec>{Codec::g711a, Codec::opus}));
    ASSERT_EQ(picker(*page, 0, 0)->count(), 2);

    // The service object stores the PBX's list: a new list rebuilds, the same one again does not.
    const int before = page->rebuildCount();
    store->availableCodeces.setWrappedValue({Codec::g722, Codec::opus});
    drain();
    store->availableCodeces.setWrappedValue({Codec::g722, Codec::opus});
    drain();
    // Two writes, one rebuild: the first changed the list from g711a and opus to g722 and opus,
    // and the second held the same two codecs.
    EXPECT_EQ(page->rebuildCount(), before + 1);
    EXPECT_EQ(picker(*page, 0, 0)->itemText(0).toStdString(), framework::qvString(Codec::g722));

    auto* combo = picker(*page, 0, 0);
    combo->setCurrentIndex(1);
    // Setting the index in code doesn't emit activated, which Qt sends when the user picks an
    // entry. The test emits it itself to imitate the choice.
    Q_EMIT combo->activated(1);
    drain();
    EXPECT_EQ(store->preferedCodec.wrappedValue(), Codec::opus);
    // Choosing a codec stores it and also has the codecs applied again, once for the one choice.
    EXPECT_EQ(codecResets, 1);
}

TEST_F(SettingsPages, AudioToneRowsFollowChat) {
    for (bool chatDisabled : {false, true}) {
        store->exp_DisableChat.setWrappedValue(chatDisabled);
        auto* page = show(new SettingsAudioTableViewController);
        // The tone section has three rows with chat and two without it.
        EXPECT_EQ(page->numberOfRowsInSection(1), chatDisabled ? 2 : 3);
    }
}


// --- the application icon page ----------------------------------------------

// The desktop's icon switch as a test drives it: supported or not, and an
// answer (none: success) given when the test says.
struct IconSwitch {
    // Read by the hook at each query, so a test can change it after the object is made but before
    // the page asks.
    bool supported = true;
    std::optional<std::string> shown;
    std::vector<std::optional<std::string>> asked;
    std::function<void()> answer;
    // Member initialisers run before the constructor body, so this copy is taken while the earlier
    // hooks are still in place.
    AlternateIcons saved = AlternateIcons::shared();
    explicit IconSwitch(std::optional<std::string> error = std::nullopt) {
        auto& icons = AlternateIcons::shared();
        icons.supported = [this] { return supported; };
        icons.current = [this] { return shown; };
        // The chosen name is noted, and the page's callback is kept together with the error fixed
        // for this switch. Nothing is reported back until the test calls answer.
        icons.set = [this, error](std::optional<std::string> name, std::function<void(std::optional<std::string>)> done) {
            asked.push_back(name);
            answer = [done, error] { done(error); };
        };
    }
    // The hooks point into this object, so they have to be replaced by the earlier ones when it
    // goes.
    ~IconSwitch() { AlternateIcons::shared() = saved; }
};

// One entry per row in table order, so {true, false} means that the first icon carries the
// checkmark and the second doesn't.
std::vector<bool> checkmarks(const SettingsIconSelectViewController& page) {
    std::vector<bool> marks;
    for (int r = 0; r < page.table()->count(); ++r) marks.push_back(page.table()->item(r)->checkState() == Qt::Checked);
    return marks;
}

TEST_F(SettingsPages, IconPageMovesTheCheckmarkOnlyAfterTheDesktopSwitched) {
    const auto named = framework::IconInfo::velisto();
    struct Case {
        const char* name;
        bool supported;
        std::optional<std::string> error;
        std::vector<bool> marksAfter;
        bool asked;
    };
    // Only the first case moves the mark. A refusal leaves it on the primary icon after asking,
    // and an unsupported desktop isn't asked at all.
    for (const auto& c : {Case{"switched", true, std::nullopt, {false, true}, true},
                          Case{"refused", true, std::string("no"), {true, false}, true},
                          Case{"unsupported", false, std::nullopt, {true, false}, false}}) {
        SCOPED_TRACE(c.name);
        IconSwitch desktop(c.error);
        desktop.supported = c.supported;
        // Resets what the round before stored, so didAsk at the end comes from this round.
        store->appIcon.setWrappedValue({});
        auto* page = new SettingsIconSelectViewController;
        // The two icons are set before the page is shown, so its table has both rows when it
        // appears.
        page->possibleIcons = {framework::IconInfo::defaultIcon(), named};
        show(static_cast<QWidget*>(page));
        EXPECT_EQ(checkmarks(*page), (std::vector<bool>{true, false})) << "the primary icon is in use";
        EXPECT_EQ(page->table()->item(1)->sizeHint().height(), SettingsIconSelectViewController::kRowHeight);
        // List items are not widgets and can't be clicked directly. The click goes to the viewport
        // at the centre of the second row's rectangle, which is given in viewport coordinates.
        QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {},
                          page->table()->visualItemRect(page->table()->item(1)).center());
        drain();
        EXPECT_EQ(checkmarks(*page), (std::vector<bool>{true, false})) << "nothing moves before the answer";
        ASSERT_EQ(desktop.asked.size(), c.asked ? 1u : 0u);
        // Without a request there is no callback to run, and calling an empty std::function would
        // throw.
        if (c.asked) {
            EXPECT_EQ(desktop.asked[0], named.iconName);
            desktop.answer();
            drain();
            EXPECT_TRUE(store->appIcon.wrappedValue().didAsk) << "asked, whatever the answer";
        }
        EXPECT_EQ(checkmarks(*page), c.marksAfter);
        // The page is closed inside the loop body, while the hooks of this round's switch still
        // exist.
        stack.reset();
        drain();
    }
}

// The general page's way to the icon page: a "Program icon" row naming the
// icon in use, shown only when the desktop can switch icons; with more
// than one icon to offer a click pushes the page with them.
TEST_F(SettingsPages, GeneralPageOpensTheIconPageWhenTheDesktopCanSwitchIcons) {
    // Scans the sections for the row by its title, because its position depends on which other
    // rows are shown. Gives section and row, or nothing if the page has no such row.
    const auto iconRow = [](const qvrsimpleui::QVSimpleTableViewController& page) -> std::optional<std::pair<int, int>> {
        const auto& sections = page.simpleSections();
        for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            for (int r = 0; r < static_cast<int>(sections[s]->rows.size()); ++r)
                if (sections[s]->rows[r]->title() == L10n::appIcon()) return std::pair(s, r);
        return std::nullopt;
    };
    struct Case {
        const char* name;
        bool supported;
        framework::PersistantIconInfo offer;
        bool row;
        bool opens;
    };
    // No support means no row, even with icons on offer. With support but nothing beyond the
    // primary icon the row is there and leads nowhere; with the full offer it opens the page.
    for (const auto& c : {Case{"unsupported", false, framework::PersistantIconInfo::all(), false, false},
                          Case{"only the primary icon", true, framework::PersistantIconInfo::empty(), true, false},
                          Case{"all offered", true, framework::PersistantIconInfo::all(), true, true}}) {
        SCOPED_TRACE(c.name);
        IconSwitch desktop;
        desktop.supported = c.supported;
        store->iconInfo.setWrappedValue(c.offer);
        auto* page = show(new SettingsGeneralViewController);
        const auto at = iconRow(*page);
        ASSERT_EQ(at.has_value(), c.row);
        if (!at) continue;
        const auto& row = page->simpleSections()[at->first]->rows[at->second];
        EXPECT_EQ(row->detailText(), framework::IconInfo::defaultIcon().title) << "the primary icon is in use";
        // The arrow promises a further page, so it must be there exactly when a tap opens one.
        EXPECT_EQ(row->accessoryType() == qvrsimpleui::CellAccessoryType::disclosureIndicator, c.opens);
        tap(*page, at->first, at->second);
        if (!c.opens) {
            EXPECT_EQ(stack->top(), page) << "nothing to choose";
            continue;
        }
        auto* icons = qobject_cast<SettingsIconSelectViewController*>(stack->top());
        ASSERT_NE(icons, nullptr) << "the icon page was pushed";
        // The pushed page must have been given the icons that follow from the stored offer.
        EXPECT_EQ(icons->possibleIcons, framework::IconInfo::icons(c.offer, std::nullopt));
        EXPECT_GT(icons->table()->count(), 1);
        EXPECT_EQ(icons->doneButton(), nullptr) << "pushed: the back button serves";
    }
}

// This desktop's icon switch: the user's copy of the installed desktop
// entry with the chosen picture as its icon (kept over a restart), and the
// window icon; the primary icon removes the copy. Without an installed
// entry there is nothing to switch.
TEST_F(SettingsPages, TheDesktopSwitchesTheIconThroughTheUsersCopyOfTheEntry) {
    const auto home = dir_->path() / "home";
    const auto system = dir_->path() / "system";
    // Neither folder exists yet, so no entry is found and switching counts as unsupported.
    EXPECT_FALSE(AlternateIcons::desktopEntry(home, {system}).supported());

    std::filesystem::create_directories(system / "applications");
    std::ofstream(system / "applications" / "calvoria.desktop")
        << "[Desktop Entry]\nName=Calvoria\nExec=calvoria %u\nIcon=calvoria\n[Desktop Action call]\nIcon=phone\n";
    // The first system folder doesn't exist. The search has to pass over it and find the entry in
    // the second.
    auto icons = AlternateIcons::desktopEntry(home, {dir_->path() / "none", system});
    ASSERT_TRUE(icons.supported());
    EXPECT_EQ(icons.current(), std::nullopt) << "the primary icon";

    const auto named = framework::IconInfo::velisto();
    std::vector<std::optional<std::string>> answers;
    const auto record = [&answers](std::optional<std::string> error) { answers.push_back(error); };
    // No drain follows: the copy and the picture are read right away, so both have to be written
    // by the time set returns.
    icons.set(named.iconName, record);
    const auto copy = home / "applications" / "calvoria.desktop";
    const auto picture = home / "calvoria" / "icons" / (*named.iconName + ".png");
    std::stringstream written;
    // Reads the whole copy so it can be compared as one text.
    written << std::ifstream(copy).rdbuf();
    // Only the Icon line of the main group changes, to the full path of the picture. The
    // Icon=phone line of the action group and the other lines have to come through untouched.
    EXPECT_EQ(written.str(), "[Desktop Entry]\nName=Calvoria\nExec=calvoria %u\nIcon=" + picture.string() +
                                 "\n[Desktop Action call]\nIcon=phone\n");
    EXPECT_EQ(QImage(QString::fromStdString(picture.string())).size(), QSize(256, 256));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    // A new object over the same folders finds the chosen icon, so the choice is read back from
    // the files and not from memory.
    EXPECT_EQ(AlternateIcons::desktopEntry(home, {system}).current(), named.iconName) << "after a restart";

    icons.set(std::nullopt, record);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(icons.current(), std::nullopt);
    // One answer per call, both without an error, the removal of the copy included.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

TEST_F(SettingsPages, IconPageHasDoneOnlyWhenItIsNotPushed) {
    IconSwitch desktop;
    {
        // First the pushed case: the page lies on top of a root widget in the stack, so there is a
        // way back without a button of its own.
        auto* root = new QWidget;
        show(root);
        auto* page = new SettingsIconSelectViewController;
        stack->push(page);
        drain();
        EXPECT_EQ(page->doneButton(), nullptr) << "the back button serves";
        EXPECT_EQ(page->windowTitle().toStdString(), L10n::supportedIcons());
        EXPECT_EQ(page->table()->count(), 0) << "no icons offered: no rows";
        // Closes the pushed page before the second half shows another one.
        stack.reset();
        drain();
    }
    auto* page = new SettingsIconSelectViewController;
    int completions = 0;
    // Set before the page is presented, and counted so that a double call would show up.
    page->completion = [&completions] { ++completions; };
    auto* presenter = new QWidget;
    show(presenter);
    auto* presentation = uikit::Presentation::present(presenter, page, uikit::Presentation::Style::modal);
    drain();
    ASSERT_NE(page->doneButton(), nullptr);
    // Watches the presentation, which is expected to be deleted when the done button closes the
    // page.
    QPointer<uikit::Presentation> shown(presentation);
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(shown.isNull()) << "the page went";
    // Done closes the page and reports it to the owner exactly once.
    EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace app
