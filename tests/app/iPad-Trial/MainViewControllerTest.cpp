// The main window's content offscreen: the kit controller's hooks and size
// classes, the side-menu container, and the main view controller's tabs,
// selection rules, badge and shortcuts. The main queue is hand-pumped.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <any>
#include <cstdlib>
#include <map>

#include "app/Scenes/SceneCoordinator.h"
#include "app/Shell/ShortcutArguments.h"
#include "app/ViewController/ChatManagmentViewController.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/ViewController/iPad-Trial/View/QVSeperator.h"
#include "app/ViewController/iPad-Trial/View/SideMenuViewController.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "uikit/ThemeConversion.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/NotificationCenter.h"
#include "SettleThrottles.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

using uikit::TraitCollection;
using uikit::UserInterfaceSizeClass;

// These tests drive real widgets offscreen with resizes, simulated clicks and posted
// notifications, then check tabs, side pane, badge and alerts. The MainWindowContent fixture
// builds the main view controller over service closures that count or record calls in the
// fixture's own members. Queued work runs when a test calls drain(), and delayed work when it
// calls advance(), so an expectation about a notification or a setting has to follow one of them.
// The shared defaults, theme and notification centre outlast a single test, so values changed
// there are reset in SetUp or put back by the test.
const TraitCollection kCompact{UserInterfaceSizeClass::compact};
const TraitCollection kRegular{UserInterfaceSizeClass::regular};

// Puts appearance hooks and size class changes into one list, so a test can compare their order
// against each other and not just their number.
class HookRecorder : public uikit::ViewController {
public:
    std::vector<std::string> hooks;

protected:
    void viewDidLoad() override { hooks.push_back("load"); }
    void viewWillAppear() override { hooks.push_back("willAppear"); }
    void viewDidAppear() override { hooks.push_back("didAppear"); }
    void viewWillDisappear() override { hooks.push_back("willDisappear"); }
    void viewDidDisappear() override { hooks.push_back("didDisappear"); }
    void willTransition(const TraitCollection& traits) override {
        hooks.push_back(traits.horizontalSizeClass == UserInterfaceSizeClass::compact ? "compact" : "regular");
    }
};

class MainWindowContent : public testing::Test {
protected:
    // Runs once for the suite. The static folder keeps the directory for the rest of the process,
    // and the variable is set before the application object is made, so whatever reads it from
    // then on finds the temporary folder.
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("mainwindow");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    void SetUp() override {
        drainer = std::make_unique<uikit::MainQueueDrainer>();
        auto& defaults = framework::SharedDefaults::shared();
        // Shared defaults keep their values between tests. CallCentreSettingRebuildsOnlyOnAChange
        // switches this one, and the badge tests store counts of 3 and 4, so each test starts from
        // known values here.
        defaults.callCenterAvailable.setWrappedValue(true);
        // Two columns give the 350-pixel side pane that the width expectations below count on; one
        // column gives 200.
        defaults.numberOfKurzwahlColumns.setWrappedValue(framework::KurzwahlColumnSetting::two);
        defaults.badgeCount.setWrappedValue(0);
        framework::AvatarConstants::setMacIdiom(true);
    }
    void TearDown() override {
        // The window goes first, while the queue can still be pumped. Work queued by or before its
        // destruction then runs in the drain, with the fixture members that the service closures
        // capture still alive. Only after that may the drainer go.
        window.reset();
        drain();
        drainer.reset();
    }
    void drain() {
        // The queue is pumped on both sides of the Qt events, because handling an event can queue
        // more work and queued work can post events. settleThrottles receives the whole step, and
        // a false result fails the test instead of leaving later expectations to run on
        // half-finished work.
        EXPECT_TRUE(qvrsimpleuitest::settleThrottles([this] {
            drainer->drain();
            QApplication::processEvents();
            drainer->drain();
        })) << "throttle windows did not settle";
    }
    // Moves the main loop's fake clock once pending throttle steps have run.
    void advance(std::chrono::milliseconds by) {
        drain();
        drainer->advance(by);
        // Work that became due through the new time runs here, so the caller can check its effect
        // at once.
        drain();
    }
    // A shown main window of `width` with a main view controller.
    app::MainViewController& showMain(int width = 1000) {
        app::MainViewController::Services services;
        // The closures capture the fixture, so their counters can be read after a click or a
        // notification. They must not be called once the fixture is gone, which is why TearDown
        // destroys the window.
        services.openSettingsScene = [this] { ++settingsOpened; };
        services.setDND = [this](bool on) { dnd.push_back(on); };
        services.timelineBadgeSum = [this] { return timelineSum; };
        services.checkMicrophonePermissionAndRegisterSIP = [this] { ++microphoneChecks; };
        services.loadAppCast = [this] { ++feedLoads; };
        // The call-queue tab has no REST client here.
        services.queueRestSource = [] { return nullptr; };
        // The history list over no timelines; its mark runs counted.
        services.history.timelines = historyTimelines.publisher();
        // Reports completion within the call, so loading the history never leaves a test waiting.
        services.history.loadTimelines = [](std::function<void()> done) { done(); };
        services.history.reloadPresence = [] {};
        services.history.markServices = markServices;
        window = std::make_unique<QMainWindow>();
        // The window owns the controller as its central widget. The returned reference is good
        // until TearDown resets the window, or until a second showMain() in the same test replaces
        // it.
        auto* main = new app::MainViewController(services, window.get());
        window->setCentralWidget(main);
        window->resize(width, 720);
        window->show();
        drain();
        return *main;
    }
    // Names each tab by the object name of the first screen on its stack, in bar order. Calling it
    // makes the screens of tabs that were not shown yet, so a test about screens still to be made
    // must not use it beforehand.
    static std::vector<std::string> tabNames(app::MainViewController& main) {
        std::vector<std::string> names;
        for (auto* tab : main.embededTabbarController()->viewControllers()) {
            tab->loadViewIfNeeded();  // a tab not shown yet makes its screen
            names.push_back(
                static_cast<app::QVNavigationController*>(tab)->stack()->screenAt(0)->objectName().toStdString());
        }
        return names;
    }
    // Looks up the tab item through the holder's navigation controller. Getting the holder from an
    // accessor such as main.settingsController() can already make that tab's screen, so the test
    // of late screens finds its tabs by tag instead.
    template <class Content>
    QToolButton* button(app::MainViewController& main, const app::NavigationViewControllerHolderOf<Content>& holder) {
        return main.embededTabbarController()->itemButton(holder.navigationViewController);
    }

    std::unique_ptr<uikit::MainQueueDrainer> drainer;
    std::unique_ptr<QMainWindow> window;
    int settingsOpened = 0;
    std::vector<bool> dnd;
    std::int64_t timelineSum = 0;
    int microphoneChecks = 0;
    int feedLoads = 0;
    // Counts the badge requests that a mark run ends in. With no timelines in the history this
    // count is the visible trace of a mark, and the tests compare it before and after a tab
    // change.
    struct CountingMarks final : app::PersonalTimelineServices {
        int badgeRequests = 0;
        void requestApplicationBadge() override { ++badgeRequests; }
    };
    // Shared with the history services, so the test can read the count while the controller uses
    // the same object.
    std::shared_ptr<CountingMarks> markServices = std::make_shared<CountingMarks>();
    platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList> historyTimelines{std::nullopt};
};

TEST_F(MainWindowContent, ControllerHooksRunInOrderAndSizeClassFollowsTheWindowWidth) {
    QWidget top;
    auto* controller = new HookRecorder;
    auto* layout = new QVBoxLayout(&top);
    layout->addWidget(controller);
    top.resize(700, 400);
    top.show();
    QApplication::processEvents();
    EXPECT_EQ(controller->traitCollection(), kRegular);
    // 599 and 600 are the two sides of the size class limit: the first is compact, the second
    // already regular.
    top.resize(599, 400);
    QApplication::processEvents();
    EXPECT_EQ(controller->traitCollection(), kCompact);
    top.resize(600, 400);
    QApplication::processEvents();
    controller->hide();
    controller->show();
    // The first width of 700 leaves no entry, since the controller starts out regular. The resizes
    // to 599 and 600 add one entry each. Hiding and showing again repeats the appearance hooks but
    // not "load", which runs once per controller.
    EXPECT_EQ(controller->hooks, (std::vector<std::string>{"load", "willAppear", "didAppear", "compact", "regular",
                                                           "willDisappear", "didDisappear", "willAppear",
                                                           "didAppear"}));
    EXPECT_EQ(TraitCollection::forWidth(599), kCompact);
    EXPECT_EQ(TraitCollection::forWidth(600), kRegular);
}

TEST_F(MainWindowContent, ChildrenAndPresentedChain) {
    uikit::ViewController parent;
    auto* child = new uikit::ViewController(&parent);
    parent.addChild(child);
    EXPECT_EQ(child->parentViewController(), &parent);
    EXPECT_EQ(parent.childViewControllers().size(), 1u);
    // Removing the child must empty the parent's list as well, not just clear the child's link to
    // its parent.
    child->removeFromParent();
    EXPECT_TRUE(parent.childViewControllers().empty());

    parent.resize(400, 300);
    parent.show();
    auto* presented = new uikit::ViewController;
    parent.present(presented);
    EXPECT_EQ(parent.presentedViewController(), presented);
    parent.dismiss();
    // Events run before the check, so dismissing may finish in the event loop and need not be
    // complete when dismiss() returns.
    QApplication::processEvents();
    EXPECT_EQ(parent.presentedViewController(), nullptr);
}

TEST_F(MainWindowContent, TabListFollowsSizeClassAndCallCentre) {
    auto& main = showMain();
    EXPECT_EQ(feedLoads, 1) << "the update feed loads as the window appears";
    // The speed dial is absent from the wide list because it stands in the side pane. The queue
    // tab is there because SetUp turns the call centre on.
    const std::vector<std::string> wide{"PersonalTimelineListCollectionViewController", "ContactListTableViewController",
                                        "KeypadViewController", "QueueManagerView", "SettingsRootViewController"};
    EXPECT_EQ(tabNames(main), wide);
    EXPECT_EQ(main.sideMenu()->leftChildViewController(), main.kurzwahlControllerSide().navigationViewController);
    EXPECT_EQ(main.sideMenu()->leftWidth(), 350);
    EXPECT_EQ(main.sideMenu()->topHeight(), 70);

    struct Case {
        TraitCollection traits;
        bool callCentre;
        std::vector<std::string> tabs;
        bool sidePane;
    };
    // The two inputs act separately. The size class decides whether the speed dial is the first
    // tab or the side pane, and the call centre setting adds or drops the queue tab. That gives 6,
    // 5, 5 and 4 tabs for the four rows.
    const std::vector<Case> cases{
        {kCompact, true,
         {"KurzwahlCollectionViewController", "PersonalTimelineListCollectionViewController",
          "ContactListTableViewController", "KeypadViewController", "QueueManagerView", "SettingsRootViewController"},
         false},
        {kRegular, true, wide, true},
        {kCompact, false,
         {"KurzwahlCollectionViewController", "PersonalTimelineListCollectionViewController",
          "ContactListTableViewController", "KeypadViewController", "SettingsRootViewController"},
         false},
        {kRegular, false,
         {"PersonalTimelineListCollectionViewController", "ContactListTableViewController", "KeypadViewController",
          "SettingsRootViewController"},
         true},
    };
    for (const auto& c : cases) {
        // The window stays 1000 pixels wide throughout. The traits passed in decide the layout
        // here, so the rows can follow each other without a resize, and each one also tests the
        // change from the row before.
        main.setViewControllers(c.traits, c.callCentre);
        EXPECT_EQ(tabNames(main), c.tabs);
        EXPECT_EQ(main.sideMenu()->leftChildViewController() != nullptr, c.sidePane);
        // Without a child the pane takes no room at all, although the column setting is still two.
        EXPECT_EQ(main.sideMenu()->leftWidth(), c.sidePane ? 350 : 0);
    }
    // Six tabs: four on the bar, the rest behind the More item.
    main.setViewControllers(kCompact, true);
    auto* tabs = main.embededTabbarController();
    // The button is used right below, so a missing one has to end the test here.
    ASSERT_NE(tabs->moreButton(), nullptr);
    EXPECT_EQ(tabs->moreButton()->text().toStdString(), framework::L10n::more());
    EXPECT_EQ(tabs->moreViewControllers(), (std::vector<uikit::ViewController*>{
                                               main.queueController().navigationViewController,
                                               main.settingsController().navigationViewController}));
    // The queue's item lies behind More, so More is clicked before the item itself.
    QTest::mouseClick(tabs->moreButton(), Qt::LeftButton);
    QTest::mouseClick(button(main, main.queueController()), Qt::LeftButton);
    EXPECT_EQ(tabs->selectedViewController(), main.queueController().navigationViewController);
    main.setViewControllers(kRegular, true);
    // The regular layout has five tabs and they fit on the bar without More. The sixth tab is what
    // leaves four on the bar and moves two behind it.
    EXPECT_EQ(tabs->moreButton(), nullptr);

    // The speed-dial tab and the side pane are two separate screens.
    EXPECT_NE(main.kurzwahlController().contentViewController, main.kurzwahlControllerSide().contentViewController);
}

TEST_F(MainWindowContent, NarrowingTheWindowMovesTheSpeedDialIntoTheTabs) {
    auto& main = showMain();
    // A resize is held to the window's minimum size, so the minimum is lowered before going to 500
    // pixels, below the 600 limit.
    window->setMinimumSize(0, 0);
    window->resize(500, 720);
    drain();
    EXPECT_EQ(tabNames(main).front(), "KurzwahlCollectionViewController");
    EXPECT_EQ(main.sideMenu()->leftChildViewController(), nullptr);
    window->resize(1000, 720);
    drain();
    // Back at 1000 pixels the speed dial has left the tabs, which leaves the five of the regular
    // layout with the call centre on.
    EXPECT_EQ(tabNames(main).size(), 5u);
    EXPECT_EQ(main.sideMenu()->leftChildViewController(), main.kurzwahlControllerSide().navigationViewController);
}

TEST_F(MainWindowContent, CallCentreSettingRebuildsOnlyOnAChange) {
    auto& main = showMain();
    // Kept to compare by address: after a write that changes nothing, the first tab must still be
    // this very controller.
    auto* firstTabs = main.embededTabbarController()->viewControllers().front();
    auto& setting = framework::SharedDefaults::shared().callCenterAvailable;
    // The same value that SetUp stored, so this write must leave the tabs as they are. The later
    // false and true are real changes, taking the count to 4 and back to 5.
    setting.setWrappedValue(true);
    drain();
    EXPECT_EQ(tabNames(main).size(), 5u);
    EXPECT_EQ(main.embededTabbarController()->viewControllers().front(), firstTabs);
    setting.setWrappedValue(false);
    drain();
    EXPECT_EQ(tabNames(main).size(), 4u);
    setting.setWrappedValue(true);
    drain();
    EXPECT_EQ(tabNames(main).size(), 5u);
}

// The contacts and settings tabs are on the bar from the start, their
// screens made only when they first show (or are asked for).
TEST_F(MainWindowContent, TheTabsNotOnScreenAreMadeWhenTheyFirstShow) {
    auto& main = showMain();
    auto* tabs = main.embededTabbarController();
    // Finds a tab by its tag without asking the main controller for it. contactListController()
    // and settingsController() would make the screens whose absence is checked below.
    const auto tabTagged = [tabs](int tag) -> app::QVNavigationController* {
        for (auto* tab : tabs->viewControllers())
            if (tab->tabBarItem().tag == tag) return static_cast<app::QVNavigationController*>(tab);
        return nullptr;
    };
    auto* contacts = tabTagged(app::MainTabTag::kontakte);
    auto* settings = tabTagged(app::MainTabTag::settings);
    ASSERT_TRUE(contacts && settings);
    // Bar items exist before their screens do, so the label and the click must work from the tab's
    // own data.
    ASSERT_TRUE(tabs->itemButton(contacts) && tabs->itemButton(settings));
    EXPECT_EQ(tabs->itemButton(contacts)->text(), QString::fromStdString(framework::L10n::favorites()));
    // findChild searches the whole widget tree, so null means that no such screen exists anywhere
    // under the main controller, not merely that it is hidden.
    EXPECT_EQ(main.findChild<app::ContactListTableViewController*>(), nullptr) << "the contact list was made at start";
    EXPECT_EQ(main.findChild<app::SettingsRootViewController*>(), nullptr) << "the settings screen was made at start";

    QTest::mouseClick(tabs->itemButton(contacts), Qt::LeftButton);
    advance(std::chrono::seconds(1));  // leaving the history ran its mark
    auto* list = main.findChild<app::ContactListTableViewController*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(contacts->topViewController(), list);
    // The accessor must hand back the list that the click made. A second list would be a separate
    // screen with its own state.
    EXPECT_EQ(main.contactListController().contentViewController, list) << "asked again, a second list";

    // The settings tab opens the settings window: its own screen is made
    // only when asked for.
    QTest::mouseClick(tabs->itemButton(settings), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(main.findChild<app::SettingsRootViewController*>(), nullptr);
    EXPECT_NE(main.settingsController().contentViewController, nullptr);
    // A screen made by asking for it must also land on the stack of the tab that was on the bar
    // from the start, not in a new navigation controller.
    EXPECT_EQ(settings->stack()->top(), static_cast<QWidget*>(main.settingsController().contentViewController));
}

TEST_F(MainWindowContent, TapsFollowTheSelectionRules) {
    auto& main = showMain();
    auto* tabs = main.embededTabbarController();
    auto* history = main.historyController().contentViewController;
    // The rules below start from the history tab. If another tab were selected, the click on
    // settings could not show that the selection stays put.
    ASSERT_EQ(tabs->selectedViewController(), main.historyController().navigationViewController);

    QTest::mouseClick(button(main, main.settingsController()), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    // The settings item acts as a button: it calls openSettingsScene, the history stays selected
    // and the item does not remain checked.
    EXPECT_EQ(tabs->selectedViewController(), main.historyController().navigationViewController);
    EXPECT_FALSE(button(main, main.settingsController())->isChecked());

    QTest::mouseClick(button(main, main.historyController()), Qt::LeftButton);
    EXPECT_EQ(history->lastAutoScrollPosition(), 0) << "nobody unread: the jump stays";

    // The queue tab takes part in neither rule: leaving it marks nothing.
    QTest::mouseClick(button(main, main.queueController()), Qt::LeftButton);
    EXPECT_EQ(tabs->selectedViewController(), main.queueController().navigationViewController);
    drain();
    advance(std::chrono::seconds(1));
    // Read after a second of clock time, so marks still pending from earlier clicks are already
    // counted. From here on, a difference comes from the clicks below.
    const int marksBefore = markServices->badgeRequests;
    QTest::mouseClick(button(main, main.contactListController()), Qt::LeftButton);
    drain();
    advance(std::chrono::seconds(1));
    EXPECT_EQ(markServices->badgeRequests, marksBefore);

    // Leaving the history tab runs the mark (here: only the badge).
    QTest::mouseClick(button(main, main.historyController()), Qt::LeftButton);
    QTest::mouseClick(button(main, main.contactListController()), Qt::LeftButton);
    drain();
    advance(std::chrono::seconds(1));
    // Going to the history adds nothing, and leaving it for the contacts adds one. The second of
    // clock time before this line is needed because the mark does not run at the click itself.
    EXPECT_EQ(markServices->badgeRequests, marksBefore + 1);
    EXPECT_EQ(tabs->selectedViewController(), main.contactListController().navigationViewController);

    main.selectKeypad();
    EXPECT_EQ(tabs->selectedViewController(), main.keyPadController().navigationViewController);
    main.selectSettings();
    // The second opening comes from selectSettings(), which goes through the same service as the
    // click on the tab item did.
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_TRUE(main.canPerformAction("selectHistory"));
    EXPECT_FALSE(main.canPerformAction("cancelScene"));
}

TEST_F(MainWindowContent, BadgeFollowsTheBadgeNotification) {
    // Stored before the controller exists, so the first expectation shows that the badge starts
    // from the saved count without a notification.
    framework::SharedDefaults::shared().badgeCount.setWrappedValue(3);
    auto& main = showMain();
    auto& item = main.historyController().navigationViewController->tabBarItem();
    EXPECT_EQ(item.badgeValue, QString("3"));
    auto& center = platform::NotificationCenter::defaultCenter();
    // The new count travels in the notification as a 64-bit integer and is used directly, so the
    // badge reads 12 while the stored count was 3.
    center.post("didUpdateBadgeCount", std::int64_t{12});
    drain();
    EXPECT_EQ(item.badgeValue, QString("12"));
    EXPECT_EQ(button(main, main.historyController())->findChild<QLabel*>("badge")->text(), "12");
    center.post("didUpdateBadgeCount", std::int64_t{0});
    drain();
    // Zero removes the badge value altogether; it does not become the text "0".
    EXPECT_FALSE(item.badgeValue.has_value());
    timelineSum = 7;
    // Without a value the count comes from the timelineBadgeSum service, which returns the 7 set
    // just above.
    center.post("didUpdateBadgeCount");
    drain();
    EXPECT_EQ(item.badgeValue, QString("7"));

    // The microphone check follows every badge update five seconds later.
    EXPECT_EQ(microphoneChecks, 0);
    advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(microphoneChecks, 0);
    advance(std::chrono::milliseconds(100));
    // 4900 and 100 milliseconds make up the five seconds. Three notifications were posted, with
    // 12, with 0 and without a value, and each one gets its own check. The starting badge of 3
    // brought none.
    EXPECT_EQ(microphoneChecks, 3);
}

TEST_F(MainWindowContent, TooManyDevicesAlertOnlyWhenNothingIsPresented) {
    auto& main = showMain();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("unsupportedServerVersion");
    drain();
    ASSERT_NE(main.presentedAlert(), nullptr);
    center.post("goToChatManagmentViewController");
    drain();
    // The version alert is still open, so the second notification must not put another alert on
    // top of it.
    EXPECT_EQ(main.findChild<QMessageBox*>("tooManyDevicesAlert"), nullptr);

    main.presentedAlert()->accept();
    drain();
    // Posted again now that nothing is presented. The same notification as before leads to the
    // alert this time.
    center.post("goToChatManagmentViewController");
    drain();
    auto* alert = main.findChild<QMessageBox*>("tooManyDevicesAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), framework::L10n::tooManyDevicesMessage(5));
    alert->accept();
    drain();
    // Accepting the alert opens the device management in a navigation controller of its own, so
    // the screen itself is the first entry on that controller's stack.
    auto* presented = main.presentedViewController();
    ASSERT_NE(presented, nullptr);
    auto* screen = static_cast<app::QVNavigationController*>(presented)->stack()->screenAt(0);
    ASSERT_NE(qobject_cast<app::ChatManagmentViewController*>(screen), nullptr);
    EXPECT_EQ(uikit::navigationItemOf(screen)->title.toStdString(), framework::L10n::chatDevicesMngmt());
    QTest::mouseClick(presented->findChild<QToolButton*>("done"), Qt::LeftButton);
    drain();
    EXPECT_EQ(main.presentedViewController(), nullptr);
}

TEST_F(MainWindowContent, ShortcutsAndVersionAlert) {
    auto& main = showMain();
    // Starts away from the history. Otherwise the later switch by "gotoVerlauf" would change
    // nothing that could be checked.
    main.selectContacts();
    auto& center = platform::NotificationCenter::defaultCenter();
    auto post = [&](const std::string& type) {
        // The type is stored as a std::string inside std::any. std::any matches exact types, so a
        // string literal put there would arrive as a const char pointer and not be found as a
        // string.
        center.post("DidHandleShortCutItemNotification",
                    std::map<std::string, std::any>{{"shortcutItem", std::any(type)}});
        drain();
    };
    post("enableDND");
    post("disableDND");
    post("gotoUmleitungen");
    // "gotoUmleitungen" adds no entry here and leaves the contacts tab selected, so the two
    // entries come from the first two shortcuts in the order they were posted.
    EXPECT_EQ(dnd, (std::vector<bool>{true, false}));
    EXPECT_EQ(main.embededTabbarController()->selectedViewController(), main.contactListController().navigationViewController);
    post("gotoVerlauf");
    EXPECT_EQ(main.embededTabbarController()->selectedViewController(), main.historyController().navigationViewController);
    center.post("DidHandleShortCutItemNotification", 5);  // no usable value
    drain();

    center.post("unsupportedServerVersion");
    drain();
    auto* alert = main.findChild<QMessageBox*>("versionTooOldAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), framework::L10n::versionTooOldMessage("2.17"));
}

TEST_F(MainWindowContent, SidePaneChildSwapsAndWidths) {
    auto* tabs = new uikit::TabBarController;
    // Built without the main view controller, so child and width changes can be checked one by
    // one. Loading the menu makes it the parent of the tab controller, as checked below.
    app::SideMenuViewController menu(tabs, nullptr);
    auto* left = new uikit::ViewController;
    menu.setLeftChildViewController(left);
    menu.resize(1000, 720);
    menu.show();
    QApplication::processEvents();
    EXPECT_EQ(menu.leftWidth(), 300);  // installed at load
    EXPECT_EQ(menu.topHeight(), 0);
    EXPECT_EQ(tabs->parentViewController(), &menu);

    // The setting replaces the width of 300 from loading; one column is 200 pixels.
    menu.setLeftWidth(framework::KurzwahlColumnSetting::one);
    EXPECT_EQ(menu.leftWidth(), 200);
    menu.setLeftChildViewController(left);  // the same child: nothing
    EXPECT_EQ(menu.leftWidth(), 200);
    menu.setLeftChildViewController(nullptr);
    EXPECT_EQ(menu.leftWidth(), 0);
    QApplication::processEvents();
    EXPECT_EQ(menu.mainView()->x(), 0);
    // A width set while the pane is empty is remembered but not applied. It stays 0 here, and
    // putting the child back brings out 350, the width for two columns, and not the 200 used
    // before.
    menu.setLeftWidth(framework::KurzwahlColumnSetting::two);
    EXPECT_EQ(menu.leftWidth(), 0);
    menu.setLeftChildViewController(left);
    EXPECT_EQ(menu.leftWidth(), 350);
    QApplication::processEvents();
    EXPECT_EQ(menu.mainView()->x(), 350);

    auto* bar = new uikit::ViewController;
    menu.setTopChildViewController(bar);
    QApplication::processEvents();
    EXPECT_EQ(menu.topHeight(), 70);
    // Mapped to the menu's coordinates, because the main view's own y is relative to its direct
    // parent and need not show the room taken by the top bar.
    EXPECT_EQ(menu.mainView()->mapTo(&menu, QPoint(0, 0)).y(), 70);
    menu.setTopChildViewController(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(menu.mainView()->mapTo(&menu, QPoint(0, 0)).y(), 0);

    // The separator belongs to the tab controller's side, not to the pane. It runs down the full
    // height of the left edge, one pixel wide.
    auto* line = tabs->findChild<app::QVSeperator*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->width(), 1);
    EXPECT_EQ(line->height(), tabs->height());
    EXPECT_EQ(line->x(), 0);
}

TEST_F(MainWindowContent, FixedSeparatorColourStays) {
    app::QVSeperator fixed(QColor(Qt::red));
    app::QVSeperator themed(std::nullopt);
    // The theme manager is shared by the whole process, so the earlier theme is put back at the
    // end for the tests that follow.
    const auto previous = framework::ThemeManager::shared().current();
    // Two themes in turn: the themed separator has to follow each change, while the one given red
    // at construction must ignore both.
    for (const auto& theme : {framework::DavirazizuThemes::all()[3], framework::DavirazizuThemes::all()[0]}) {
        framework::ThemeManager::shared().select(theme);
        EXPECT_EQ(fixed.color(), QColor(Qt::red));
        EXPECT_EQ(themed.color(), uikit::toQColor(theme->viewSeperatorColor()));
    }
    framework::ThemeManager::shared().select(previous);
}

}  // namespace

namespace {

// QColor compares its colour model along with its values, so both sides of a comparison are
// brought to RGB first.
QColor pixelAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)).toRgb(); }

}  // namespace

TEST_F(MainWindowContent, ScreenshotRegionsOfAWideWindow) {
    framework::SharedDefaults::shared().badgeCount.setWrappedValue(4);
    auto& main = showMain(1000);
    window->resize(1000, 720);
    // An opaque theme; the container takes its colours from the first change.
    const auto previous = framework::ThemeManager::shared().current();
    const auto theme = framework::DavirazizuThemes::all()[3];
    framework::ThemeManager::shared().select(theme);
    drain();
    // The picture is taken while the chosen theme is active, and the earlier theme is restored
    // straight after. An ASSERT below can then end the test without leaving the theme changed.
    const QImage shot = window->grab().toImage();
    framework::ThemeManager::shared().select(previous);
    const QColor band = uikit::toQColor(theme->macCallViewBackground()).toRgb();
    const QColor pane = uikit::toQColor(theme->kurzwahlHeaderColor()).toRgb();
    const QColor line = uikit::toQColor(theme->viewSeperatorColor()).toRgb();
    // The picture has the window's coordinates, so each y below is counted from where the main
    // controller starts inside the window.
    const int top = main.mapTo(window.get(), QPoint(0, 0)).y();
    // The 70-pixel call bar across the whole width, in its own colour at
    // both ends (the own status and the application icon lie between).
    for (int x : {2, 997}) EXPECT_EQ(pixelAt(shot, x, top + 35), band) << x;
    EXPECT_EQ(pixelAt(shot, 500, top + 5), band);
    // The side pane, 350 pixels wide, below its navigation bar.
    EXPECT_EQ(pixelAt(shot, 175, top + 400), pane);
    // The last column of the pane: it covers x 0 to 349, and the separator takes x 350, the first
    // column of the main pane.
    EXPECT_EQ(pixelAt(shot, 349, top + 400), pane);
    // The one-pixel separator on the main pane's left edge.
    EXPECT_EQ(pixelAt(shot, 350, top + 400), line);
    EXPECT_EQ(main.sideMenu()->leftView()->width(), 350);
    // Five tab items along the bottom; the history item has its badge.
    auto* tabs = main.embededTabbarController();
    ASSERT_EQ(tabs->viewControllers().size(), 5u);
    for (auto* controller : tabs->viewControllers()) {
        auto* item = tabs->itemButton(controller);
        ASSERT_NE(item, nullptr);
        // The bar is 49 pixels high, with one pixel of tolerance. In a window 720 high, each item
        // must start at y 670 or lower down.
        EXPECT_GE(item->mapTo(window.get(), QPoint(0, 0)).y(), window->height() - 49 - 1);
    }
    auto* badge = button(main, main.historyController())->findChild<QLabel*>("badge");
    EXPECT_TRUE(badge->isVisible());
    const QPoint badgeCentre = badge->mapTo(window.get(), badge->rect().center());
    EXPECT_EQ(pixelAt(shot, badgeCentre.x(), badgeCentre.y() - 5).red(), 255) << "red badge";

    // Changing the setting narrows the pane of a window already shown, from 350 to 200. SetUp
    // stores two columns again for the next test.
    framework::SharedDefaults::shared().numberOfKurzwahlColumns.setWrappedValue(framework::KurzwahlColumnSetting::one);
    drain();
    EXPECT_EQ(main.sideMenu()->leftView()->width(), 200);
}

TEST_F(MainWindowContent, DesktopEntryActionsArriveAsShortcuts) {
    // Just one form counts: a single argument with the name after the equals sign, and the name
    // one of the four known ones. An unknown name, a name passed as a separate argument and a
    // phone link all give no shortcut.
    const std::vector<std::pair<QStringList, std::optional<std::string>>> cases{
        {{"Calvoria", "--shortcut=gotoVerlauf"}, "gotoVerlauf"},
        {{"Calvoria", "--shortcut=enableDND"}, "enableDND"},
        {{"Calvoria", "--shortcut=disableDND"}, "disableDND"},
        {{"Calvoria", "--shortcut=gotoUmleitungen"}, "gotoUmleitungen"},
        {{"Calvoria", "--shortcut=rm -rf"}, std::nullopt},
        {{"Calvoria", "--shortcut", "gotoVerlauf"}, std::nullopt},
        {{"Calvoria", "tel:123"}, std::nullopt},
    };
    for (const auto& [arguments, type] : cases) EXPECT_EQ(app::shortcutTypeFromArguments(arguments), type);

    auto& main = showMain();
    // Starts on the keypad, so ending on the history tab shows that the posted shortcut made the
    // switch.
    main.selectKeypad();
    app::postShortcutItem("gotoVerlauf");
    app::postShortcutItem("enableDND");
    drain();
    EXPECT_EQ(main.embededTabbarController()->selectedViewController(), main.historyController().navigationViewController);
    // Exactly one entry: the history shortcut posted first must not touch the do-not-disturb
    // service.
    EXPECT_EQ(dnd, std::vector<bool>{true});
}
