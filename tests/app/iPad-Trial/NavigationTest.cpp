// Where a main window's screens open conversations and other screens, the
// own-avatar rule of the base controllers and the own avatar button, all
// offscreen in a real main window scene. The main queue is hand-pumped.

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <QApplication>
#include <QMainWindow>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <thread>

#include "OwnNotificationManager.h"
#include "SceneTestSupport.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "ServiceTestSupport.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Views/OwnAvatarView.h"
#include "app/Scenes/SceneConfigurations.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/ViewController/ContactUserActivity.h"
#include "PlaceholderScreen.h"
#include "app/Views/SettingsLinks.h"
#include "pjsipkit/SIPUserAgent.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/QVRTableViewController.h"
#include "app/ViewController/VelistoCoordinator.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "framework/Notifications/NotificationCategoryIdentifier.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"
#include "uikit/ImageView.h"
#include "uikit/ThemeConversion.h"

namespace {

using app::NavigationCoordinator;
using app::SceneCoordinator;
using app::SceneNames;
using Type = NavigationCoordinator::NavigationType;

// Fixture for the tests that need the app's windows. Screen changes are queued on the main queue,
// so a test acts, calls drain() and only then looks; a check without a drain before it claims that
// the effect came at once, or that nothing has happened yet. The suite set-up makes what lasts for
// the whole run, while SetUp puts back what a test may have changed in process-wide state.
class Navigation : public apptest::SceneFixture {
protected:
    static void SetUpTestSuite() {
        // The folder is a function static so that it outlives this function and stays on disk
        // while the tests run. The variable is set before the application object is made, so that
        // whatever reads it from there on finds this folder and not one of the user's.
        static auto folder = testsupport::TempDir::create("navigation");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
        log = std::make_shared<apptest::LogCapture>();
        qvlogging::LoggerProvider::shared()->add(log);
    }
    void SetUp() override {
        SceneFixture::SetUp();
        app::installSceneManifest([] {});
        // Answers inside the call, with a contact made from the requested id alone. A conversation
        // window opened by a test therefore has its timeline without a contact store, and "C"
        // yields a contact whose identifier is "C".
        app::ChatSceneDelegate::contactLookup() = [](const std::string& id, auto completion) {
            completion(std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::NamedContact>(id)));
        };
        framework::SharedDefaults::shared().callCenterAvailable.setWrappedValue(false);
    }
    // Asks for a new scene, with no session to reuse and no options, and drains so that the window
    // is connected before showMainAppScene() is asked for its controller. The second drain lets
    // the work that showing it has queued finish, so tests start from a settled window.
    app::MainViewController& openMain() {
        uikit::SceneApplication::shared().requestSceneSessionActivation(nullptr, std::nullopt);
        drain();
        auto* main = qobject_cast<app::MainViewController*>(SceneCoordinator::showMainAppScene());
        drain();
        EXPECT_NE(main, nullptr);
        return *main;
    }
    // Builds a new contact object on each call, so two requests for "A" do not share a contact
    // pointer and have to be matched by identifier. It is static and uses no fixture state, which
    // lets the worker thread in ShowDetailOffTheMainThreadPostsAndReturns call it without
    // capturing the fixture.
    static app::FilterablePersonalTimeline::Ptr timelineOf(const std::string& id) {
        return app::FilterablePersonalTimeline::cached(
            std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::NamedContact>(id)));
    }
    // Goes from the bottom of the stack to the top: front() is the root screen and back() the one
    // on show. Comparing object names checks the order and the depth of a stack in one
    // expectation.
    static std::vector<std::string> stackNames(app::QVNavigationController* navigation) {
        std::vector<std::string> names;
        for (int i = 0; i < navigation->stack()->count(); ++i)
            names.push_back(navigation->stack()->screenAt(i)->objectName().toStdString());
        return names;
    }

    // Shared by the whole suite and not emptied between tests. An exact count, as in
    // ShowElementAndPresentAfterTheWindowClosed, therefore holds only while no other test of the
    // suite logs the same text.
    static inline std::shared_ptr<apptest::LogCapture> log;
};

TEST_F(Navigation, TheSidePaneOpensAConversationInTheHistoryTab) {
    auto& main = openMain();
    auto coordinator = main.navigationCoordinator();
    auto* tabs = main.embededTabbarController();
    auto* history = main.historyController().navigationViewController;
    // Another tab is selected and an extra screen lies on the history's stack, so the request has
    // two things to do: switch the tab and replace what lay above the root. The stack goes from
    // list, "Earlier" to list, conversation; a plain push would leave three entries.
    main.selectKeypad();
    history->pushViewController(new app::PlaceholderScreen("Earlier"));
    auto* side = main.kurzwahlControllerSide().contentViewController;

    coordinator->showDetail(timelineOf("A"), SceneCoordinator::reuseExisting, false, side);
    drain();
    EXPECT_EQ(tabs->selectedViewController(), history);
    EXPECT_EQ(stackNames(history),
              (std::vector<std::string>{"PersonalTimelineListCollectionViewController", "PersonalTimelineViewController"}));
    auto* conversation = qobject_cast<app::PersonalTimelineViewController*>(history->topViewController());
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->title(), "Name A") << "titled by the contact";
    EXPECT_EQ(conversation->timeline()->contact()->uniqueIdentifier(), "A");
    EXPECT_TRUE(conversation->hidesBottomBarWhenPushed());
    // The request allowed only the reuse of a window and none showed "A", so the conversation went
    // into the main window and no chat window was made.
    EXPECT_TRUE(named(SceneNames::kChatConfiguration).empty());

    // While it shows, the main window carries A's conversation: a second
    // request brings that window forward and pushes nothing; leaving clears it.
    const auto mainScene = named(SceneNames::kMainConfiguration).front();
    ASSERT_TRUE(mainScene->scene()->userActivity());
    EXPECT_EQ(mainScene->scene()->userActivity()->targetContentIdentifier, std::optional<std::string>("A"));
    // The requesting screen is null this time, so the match has to come from the contact's
    // identifier in the window's user activity and not from where the request started.
    coordinator->showDetail(timelineOf("A"), SceneCoordinator::reuseExisting, false, nullptr);
    drain();
    EXPECT_EQ(history->stack()->count(), 2);
    EXPECT_TRUE(named(SceneNames::kChatConfiguration).empty());

    // The title's avatar and name each open the contact's detail.
    for (const char* part : {"titleAvatar", "nameButton"}) {
        SCOPED_TRACE(part);
        auto* widget = conversation->navigationItem().titleView->findChild<QWidget*>(part);
        ASSERT_NE(widget, nullptr);
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // The named part may be a button itself or merely contain one, so its children are
        // searched only when the cast fails.
        if (!button) button = widget->findChild<QAbstractButton*>();
        ASSERT_NE(button, nullptr);
        button->click();
        drain();
        EXPECT_EQ(stackNames(history).back(), "ContactDetailTableViewController");
        // The detail has to go before the next round, because both parts belong to the
        // conversation's title. The pointer comparison below shows that the same conversation
        // instance came back and was not rebuilt, so `conversation` remains usable.
        history->popViewController();
        drain();
        EXPECT_EQ(history->topViewController(), conversation);
    }
    history->popViewController();
    drain();
    // The cleared activity is what makes the next request push. If "A" were still recorded here,
    // the request would count as already shown and the stack would stay at one screen instead of
    // going back to two.
    EXPECT_FALSE(mainScene->scene()->userActivity());
    coordinator->showDetail(timelineOf("A"), SceneCoordinator::reuseExisting, false, nullptr);
    drain();
    EXPECT_EQ(history->stack()->count(), 2) << "pushed again";
}

// The process's notification manager: a caller number's timeline is the
// number's contact, at once, or when the test answers `pendingTimeline`.
static app::QVRUserNotificationManager::TimelineCompletion pendingTimeline;
static apptest::OwnNotificationManager notificationManager() {
    app::QVRUserNotificationManager::Environment env;
    env.isChatDisabled = [] { return true; };
    // For "later" the completion is stored and not called, which keeps the routing of the click
    // open for as long as a test likes. For other numbers it runs before this function returns, so
    // one drain() after the click is enough.
    env.timelineForNumber = [](const std::string& number, app::QVRUserNotificationManager::TimelineCompletion done) {
        if (number == "later") pendingTimeline = std::move(done);
        else done(std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::NamedContact>(number)));
    };
    return apptest::OwnNotificationManager(env);
}

// Builds a click on the notification itself and not on one of its action buttons, which is what
// the default action identifier stands for. The category and the "callernum" entry are the parts
// that route it: the number put in here is the one that reaches timelineForNumber.
static platform::UserNotificationResponse missedCallClick(const std::string& number) {
    platform::UserNotificationResponse click;
    click.actionIdentifier = platform::UserNotificationCenter::kDefaultActionIdentifier;
    click.notification.content.categoryIdentifier = framework::NotificationCategoryIdentifier::missedCall;
    click.notification.content.userInfo["callernum"] = number;
    return click;
}

TEST_F(Navigation, TheHistorysFilterDoneButtonLeavesWithTheHistoryAndComesBackWithIt) {
    auto& main = openMain();
    auto* history = main.historyController().navigationViewController;
    auto* list = qobject_cast<app::BubbleCollectionViewController*>(history->topViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->rightBarButton(), nullptr);
    list->rightBarButton()->click();
    drain();
    // The button is asked for anew through rightBarButton() after the click, so the check holds
    // whether the list renamed its button or put another in its place.
    ASSERT_EQ(list->rightBarButton()->objectName(), "doneButton");
    ASSERT_TRUE(list->rightBarButton()->isVisible());

    main.navigationCoordinator()->showDetail(timelineOf("G"), SceneCoordinator::reuseExisting, false, nullptr);
    drain();
    ASSERT_EQ(history->topViewController()->objectName(), "PersonalTimelineViewController");
    EXPECT_FALSE(list->rightBarButton()->isVisible()) << "the history's Done stays over the conversation";

    history->popViewController();
    drain();
    ASSERT_EQ(history->topViewController(), list);
    EXPECT_TRUE(list->rightBarButton()->isVisible());
    // Leaving the history hides the button but does not end the filter mode: it comes back as the
    // Done button and not as the one that was there before the first click.
    EXPECT_EQ(list->rightBarButton()->objectName(), "doneButton");
}

TEST_F(Navigation, AClickedMissedCallNotificationOpensItsTimelineThroughTheMainWindowsCoordinator) {
    auto notifications = notificationManager();
    auto& main = openMain();
    notifications->didReceive(missedCallClick("2001"), [] {});
    drain();
    auto* history = main.historyController().navigationViewController;
    EXPECT_EQ(main.embededTabbarController()->selectedViewController(), history);
    ASSERT_EQ(stackNames(history).back(), "PersonalTimelineViewController");
    // The title shows that the number travelled all the way: "2001" goes into the click,
    // timelineForNumber makes a contact with that id, and the conversation is titled "Name 2001".
    EXPECT_EQ(static_cast<app::PlaceholderScreen*>(history->topViewController())->title(), "Name 2001");
}

TEST_F(Navigation, AClickIsHandledUnderTheMainWindowsWaitingScreenForAtMostFifteenSeconds) {
    auto notifications = notificationManager();
    auto& main = openMain();
    // Searches all widgets of the application by object name, since the test has no pointer to the
    // waiting screen. Visibility is checked too, because a dismissed screen can still exist until
    // its deferred deletion has run.
    auto indicator = [] {
        for (auto* widget : QApplication::allWidgets())
            if (widget->objectName() == "ModalActivityIndicatorViewController" && widget->isVisible()) return true;
        return false;
    };
    notifications->didReceive(missedCallClick("later"), [] {});
    drain();
    EXPECT_TRUE(indicator()) << "shown while the timeline loads";
    ASSERT_TRUE(pendingTimeline);
    pendingTimeline(std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::NamedContact>("later")));
    // The completion has been used. Emptying the static releases what it captured and keeps it
    // from being taken for the one that the second click below stores.
    pendingTimeline = nullptr;
    drain();
    // Qt carries out deleteLater() from an event loop, and here the queue is pumped by hand.
    // Sending the deferred deletions explicitly makes sure that a dismissed waiting screen is gone
    // before the widgets are searched.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(indicator());
    EXPECT_EQ(static_cast<app::PlaceholderScreen*>(main.historyController().navigationViewController->topViewController())
                  ->title(),
              "Name later");

    // A routing that never ends: the waiting screen goes after 15 s.
    notifications->didReceive(missedCallClick("later"), [] {});
    drain();
    EXPECT_TRUE(indicator());
    // The two steps enclose the limit: after 14.9 s the waiting screen must still be there, and
    // after 14.9 + 0.2 = 15.1 s it must be gone. The stored completion is not called in between,
    // so only the time limit can have removed it.
    drainer->advance(std::chrono::milliseconds(14900));
    drain();
    EXPECT_TRUE(indicator());
    drainer->advance(std::chrono::milliseconds(200));
    drain();
    EXPECT_FALSE(indicator());
}

TEST_F(Navigation, ARequestFromInsideATabStaysOnThatTabsStackWithTheDetailOnTop) {
    auto& main = openMain();
    auto* tabs = main.embededTabbarController();
    auto* contacts = main.contactListController().navigationViewController;
    main.selectContacts();
    // The requesting screen lies in the contacts tab, so that tab's stack is used and the history
    // keeps its single root. The `true` asks for the contact's detail as well, which gives three
    // screens: list, conversation, detail. With `false`, as in the other tests, the conversation
    // is the top one.
    main.navigationCoordinator()->showDetail(timelineOf("B"), SceneCoordinator::reuseExisting, true,
                                             main.contactListController().contentViewController);
    drain();
    EXPECT_EQ(tabs->selectedViewController(), contacts);
    EXPECT_EQ(stackNames(contacts), (std::vector<std::string>{"ContactListTableViewController",
                                                              "PersonalTimelineViewController",
                                                              "ContactDetailTableViewController"}));
    EXPECT_EQ(stackNames(main.historyController().navigationViewController).size(), 1u);
}

TEST_F(Navigation, AnOpenConversationWindowIsReusedAndANewOneOpensOnRequest) {
    auto& main = openMain();
    auto* history = main.historyController().navigationViewController;
    // Gives "C" a window of its own first. The following request may only reuse, finds that window
    // and leaves both the number of chat windows and the history's stack at one.
    ASSERT_TRUE(SceneCoordinator::activateScene(app::openDetailUserActivity(apptest::NamedContact("C")), SceneCoordinator::openNew));
    drain();
    ASSERT_EQ(named(SceneNames::kChatConfiguration).size(), 1u);

    main.navigationCoordinator()->showDetail(timelineOf("C"), SceneCoordinator::reuseExisting, false, nullptr);
    drain();
    EXPECT_EQ(named(SceneNames::kChatConfiguration).size(), 1u);
    EXPECT_EQ(history->stack()->count(), 1) << "nothing pushed";

    // The flags combine as first choice and fallback: no window shows "D", so there is nothing to
    // reuse and openNew takes effect. The new window is the second in the list, and the history
    // still has only its root, as a window takes the place of a push.
    main.navigationCoordinator()->showDetail(timelineOf("D"),
                                             SceneCoordinator::reuseExisting | SceneCoordinator::openNew, false, nullptr);
    drain();
    ASSERT_EQ(named(SceneNames::kChatConfiguration).size(), 2u);
    EXPECT_EQ(named(SceneNames::kChatConfiguration)[1]->scene()->window()->windowTitle(), "Name D");
    EXPECT_EQ(history->stack()->count(), 1);
}

TEST_F(Navigation, ShowDetailOffTheMainThreadPostsAndReturns) {
    auto& main = openMain();
    auto coordinator = main.navigationCoordinator();
    std::thread caller([coordinator] {
        coordinator->showDetail(timelineOf("E"), SceneCoordinator::reuseExisting, false, nullptr);
    });
    caller.join();  // returns although the main queue was never pumped
    // Still only the root: the worker thread queued the request and touched no screen itself.
    // Widgets may be used on the main thread only, so the push has to wait for the drain() below,
    // which runs here and takes the count from 1 to 2.
    EXPECT_EQ(main.historyController().navigationViewController->stack()->count(), 1);
    drain();
    EXPECT_EQ(main.historyController().navigationViewController->stack()->count(), 2);
}

TEST_F(Navigation, ShowElementAndPresentAfterTheWindowClosed) {
    auto& main = openMain();
    auto coordinator = main.navigationCoordinator();
    main.selectKeypad();
    auto* keypad = main.keyPadController().navigationViewController;
    coordinator->showElement(Type::keypad);
    EXPECT_EQ(main.embededTabbarController()->selectedViewController(), keypad);
    coordinator->showElement(Type::verlauf);
    EXPECT_EQ(main.embededTabbarController()->selectedViewController(), main.historyController().navigationViewController);

    uikit::SceneApplication::shared().closeAll();
    drain();
    // Closing leaves the widgets to deferred deletion. They have to be really gone here, as the
    // next check relies on the coordinator's reference to the tab bar controller having become
    // empty while the coordinator itself lives on in this test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(coordinator->tabbarController);
    coordinator->showElement(Type::keypad);
    // Exactly one entry: the keypad request made while the window was open succeeded without this
    // message, and the one after closing logged it instead of touching a tab bar that no longer
    // exists.
    EXPECT_EQ(log->count("Cannot show element with type keypad "), 1);

    // Without a tab and without a requesting screen the request is dropped;
    // with a requesting screen that screen presents it.
    coordinator->present(new app::PlaceholderScreen("Lost"), nullptr, Type::verlauf, {});
    EXPECT_TRUE(log->has(qvlogging::LogLevel::severe, "Cannot Present now"));
    app::PlaceholderScreen lone("Lone");
    lone.show();
    // The list at the end names further screens to go with the first. A screen that presents by
    // itself shows the first one, so "Shown" is what appears on `lone` and not "NotShown".
    coordinator->present(new app::PlaceholderScreen("Shown"), &lone, Type::verlauf,
                         {new app::PlaceholderScreen("NotShown")});
    ASSERT_NE(lone.presentedViewController(), nullptr);
    EXPECT_EQ(lone.presentedViewController()->objectName(), "Shown");
    // `lone` is a local, so what it presents is dismissed and the queue drained before it goes out
    // of scope.
    lone.dismiss();
    drain();
}

TEST_F(Navigation, ATableScreenThatWantsANavigationBarOpensInAPopoverWindowWithOne) {
    app::PlaceholderScreen origin("Origin");
    auto* table = new qvrsimpleui::QVSimpleTableViewController;
    table->setObjectName("Table");
    table->wantsNavigationControllerOnPresentation = true;
    // `origin` is in no navigation controller, so there is no stack to push onto and the screen
    // gets a window. `table` asked for a navigation bar and is therefore wrapped as the root of a
    // new navigation controller; "Plain" did not ask and stands in its window without one.
    app::pushOrPresent(origin, table);
    auto* plain = new app::PlaceholderScreen("Plain");
    app::presentOrNewWindow(origin, plain);
    drain();
    auto popovers = named(SceneNames::kCustomPopover);
    ASSERT_EQ(popovers.size(), 2u);
    auto* wrapper = popovers[0]->scene()->window()->findChild<app::QVNavigationController*>();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->stack()->screenAt(0), table);
    EXPECT_EQ(popovers[1]->scene()->window()->findChild<app::QVNavigationController*>(), nullptr);

    // The table kit's rows go through the same rule: onto the asking
    // screen's stack when it has one.
    app::VelistoCoordinator::install();
    auto* root = new qvrsimpleui::QVSimpleTableViewController;
    app::QVNavigationController navigation(root);
    auto* next = new app::PlaceholderScreen("Next");
    qvrsimpleui::Appearance::coorinator()->present(next, *root, nullptr);
    EXPECT_EQ(navigation.topViewController(), next);
    // The coordinator is installed for the whole process. Resetting it keeps later tests from
    // getting this one's presentation rule.
    qvrsimpleui::Appearance::coorinator().reset();
}

// --- base controllers ----------------------------------------------------------

class ListScreen : public app::QVRTableViewController {
public:
    // Adds nothing but a name: what the tests see of this screen comes from the base controller.
    ListScreen() { setObjectName("ListScreen"); }
};

class GridScreen : public app::QVRCollectionViewController {
public:
    GridScreen() { setObjectName("GridScreen"); }
};

// A click on the avatar's own button.
void tapAvatar(app::OwnAvatarView& avatar) {
    QWidget* view = avatar.avatarView().widget();
    auto* button = qobject_cast<QAbstractButton*>(view);
    if (!button) button = view->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    // Sends a real press and release at the button's centre instead of calling click(), so the
    // button has to be reachable by mouse at its actual size.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Returns null when no items were set, when the list is empty, when it holds more than one, and
// when the single widget has been deleted. A non-null result therefore also proves that there is
// exactly one item.
QWidget* onlyLeftItem(uikit::ViewController& controller) {
    const auto& items = controller.navigationItem().leftBarButtonItems;
    if (!items || items->size() != 1) return nullptr;
    return (*items)[0].data();
}

TEST_F(Navigation, RootScreensOfNarrowLayoutsGetTheOwnAvatar) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* root = new ListScreen;
    auto* navigation = new app::QVNavigationController(root);
    layout->addWidget(navigation);
    // A width of 500 counts as narrow and the 800 used further down as wide. Going from one to the
    // other on the same window lets the test check that the root's avatar survives the change.
    window.resize(500, 600);
    window.show();
    drain();
    auto* avatar = onlyLeftItem(*root);
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->objectName(), "Avatar");
    EXPECT_EQ(avatar->accessibleName(), "Avatar");
    EXPECT_TRUE(qobject_cast<app::OwnAvatarView*>(avatar));

    auto* second = new ListScreen;
    navigation->pushViewController(second);
    drain();
    EXPECT_FALSE(second->navigationItem().leftBarButtonItems.has_value()) << "not the stack's only screen";

    // Wide: the navigation controller's own item is emptied, the screen's kept.
    window.resize(800, 600);
    drain();
    // Unset and empty are different answers here. The navigation controller's item must hold a
    // list with nothing in it, whereas a screen that was given no avatar, like `second` or
    // `loose`, has no list at all.
    ASSERT_TRUE(navigation->navigationItem().leftBarButtonItems.has_value());
    EXPECT_TRUE(navigation->navigationItem().leftBarButtonItems->empty());
    EXPECT_EQ(onlyLeftItem(*root), avatar);

    // Outside any navigation controller: nothing in either width.
    ListScreen loose;
    loose.resize(300, 300);
    loose.show();
    drain();
    EXPECT_FALSE(loose.navigationItem().leftBarButtonItems.has_value());
    // Passes the wide size class directly, without resizing. The narrow case was covered by the
    // 300 wide window, and in both the missing navigation controller decides.
    app::updateLeftBarButtons(loose, {uikit::UserInterfaceSizeClass::regular});
    EXPECT_FALSE(loose.navigationItem().leftBarButtonItems.has_value());
}

TEST_F(Navigation, TheAvatarReplacesThePresenceItemAndAConversationGetsTheDoneButton) {
    framework::SharedDefaults::shared().avatarStyle.setWrappedValue(framework::AvatarStyle::quorvin);
    auto& main = openMain();
    auto* history = main.historyController().contentViewController;
    QWidget pep, other;
    pep.setObjectName("pepStateView");
    // Two items go in, one with the presence view's object name and one unrelated. Afterwards
    // onlyLeftItem() finds a single "Avatar", so the call replaces the whole list and not just the
    // presence entry.
    history->navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{&pep, &other};
    app::addOwnAvatarBarButton(*history);
    ASSERT_NE(onlyLeftItem(*history), nullptr);
    EXPECT_EQ(onlyLeftItem(*history)->objectName(), "Avatar");

    main.navigationCoordinator()->showDetail(timelineOf("F"), SceneCoordinator::reuseExisting, false, nullptr);
    drain();
    auto* conversation = main.historyController().navigationViewController->topViewController();
    ASSERT_EQ(conversation->objectName(), "PersonalTimelineViewController");
    // On a pushed conversation the same call gives two items, and their order matters:
    // "cancelScene" comes first and the avatar second. On the history's root it gave the avatar
    // alone.
    app::addOwnAvatarBarButton(*conversation);
    const auto& items = *conversation->navigationItem().leftBarButtonItems;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->objectName(), "cancelScene");
    EXPECT_EQ(items[1]->objectName(), "Avatar");

    // A tap on the avatar opens the own presence screen as a popover at it.
    auto* avatar = static_cast<app::OwnAvatarView*>(items[1].data());
    tapAvatar(*avatar);
    drain();
    auto* presented = qobject_cast<app::QVNavigationController*>(conversation->presentedViewController());
    ASSERT_NE(presented, nullptr);
    // The presence screen is the root of a navigation controller, so the style and the anchor have
    // to be looked up on that wrapper, which is what was presented.
    EXPECT_EQ(presented->stack()->screenAt(0)->objectName(), "PEPAndConnectionStateInfoAndSetViewController");
    auto* presentation = uikit::Presentation::of(presented);
    ASSERT_NE(presentation, nullptr);
    EXPECT_EQ(presentation->style(), uikit::Presentation::Style::popover);
    EXPECT_EQ(presentation->anchor(), avatar);
    conversation->dismiss();
    drain();
    // The screen's question after the SIP account starts no SIP stack in a
    // process that runs none (one starting while the process ended crashed it).
    bool answered = false;
    // No drain() stands between the call and the check of `answered`, so the callback must have
    // run before defaultAccount() returned. The answer is an empty account, and asking must not
    // have created the shared user agent.
    app::SettingsLinks::current().defaultAccount([&](std::optional<app::SettingsLinks::SIPAccountState> account) {
        answered = true;
        EXPECT_FALSE(account);
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(sip::SIPUserAgent::sharedExists());
}

TEST_F(Navigation, GridScreensRebuildTheAvatarOnlyWhenTheAvatarStyleChanges) {
    auto& style = framework::SharedDefaults::shared().avatarStyle;
    style.setWrappedValue(framework::AvatarStyle::quorvin);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new GridScreen;
    layout->addWidget(new app::QVNavigationController(grid));
    window.resize(500, 600);
    window.show();
    drain();
    // The QPointer turns null if the avatar is deleted. After the style change the new item is
    // known to be non-null, so the comparison cannot be fooled by a new widget placed at the old
    // one's address.
    QPointer<QWidget> first = onlyLeftItem(*grid);
    ASSERT_TRUE(first);
    drain();
    EXPECT_EQ(onlyLeftItem(*grid), first.data()) << "the current value does not rebuild it";
    style.setWrappedValue(framework::AvatarStyle::vessa);
    drain();
    ASSERT_NE(onlyLeftItem(*grid), nullptr);
    EXPECT_NE(onlyLeftItem(*grid), first.data());
    // The defaults are shared by the process, so the style is put back, and drained while the grid
    // still exists to receive the change.
    style.setWrappedValue(framework::AvatarStyle::quorvin);
    drain();
}

TEST_F(Navigation, ThemeChangesRecolourEveryNavigationBar) {
    app::QVNavigationController a(new app::PlaceholderScreen("A"));
    app::QVNavigationController b(new app::PlaceholderScreen("B"));
    uikit::NavigationBar plain;
    const QColor untouched = plain.barTintColor();
    const auto previous = framework::ThemeManager::shared().current();
    // Two themes are selected in turn, so at least one selection is a real change whichever theme
    // was current. There is no drain() before the checks: the bars must have their new colours
    // when select() returns. `plain` belongs to no navigation controller and must keep its colour.
    for (const auto& theme : {framework::DavirazizuThemes::all()[3], framework::DavirazizuThemes::all()[0]}) {
        framework::ThemeManager::shared().select(theme);
        for (auto* navigation : {&a, &b}) {
            EXPECT_EQ(navigation->navigationBar()->barTintColor(), uikit::toQColor(theme->darkNavigationBarColor()));
            EXPECT_EQ(navigation->navigationBar()->tintColor(), uikit::toQColor(theme->defaultBackgroundTextColor()));
        }
        EXPECT_EQ(plain.barTintColor(), untouched);
    }
    framework::ThemeManager::shared().select(previous);
}

// --- own avatar ------------------------------------------------------------------

class OwnAvatar : public Navigation {
protected:
    // The defaults outlive a test, so those that decide the badges and the avatar's look are set
    // to known values before each one. The phone state comes from `phone`, which lets a test act
    // as the telephone without a SIP stack.
    void SetUp() override {
        Navigation::SetUp();
        app::SIPPhoneStateManager::followOwnPhoneState(phone.publisher());
        auto& defaults = framework::SharedDefaults::shared();
        defaults.dndMode.setWrappedValue(false);
        defaults.statusFixed.setWrappedValue(false);
        defaults.exp_showInProgressIndicator.setWrappedValue(false);
        defaults.avatarStyle.setWrappedValue(framework::AvatarStyle::quorvin);
    }
    void TearDown() override {
        // Detaches the process-wide state manager while `phone` still exists. The subject is a
        // member and is destroyed with the fixture, so the manager must not go on following it
        // into the next test.
        app::SIPPhoneStateManager::followOwnPhoneState(std::nullopt);
        Navigation::TearDown();
    }
    platform::CurrentValueSubject<app::SIPPhoneState> phone{app::SIPPhoneState::offline};
};

TEST(OwnAvatarMapping, PhoneStatesBecomeAvatarStates) {
    using S = framework::AvatarStateInfo::AvatarState;
    // Most states keep their name across the mapping; `unavailable` does not and becomes
    // `onPhone`. PresenceAndPhoneStateMakeOneSharedStateWithoutRepeats relies on that entry.
    const std::pair<app::SIPPhoneState, S> table[] = {{app::SIPPhoneState::ringing, S::ringing},
                                                      {app::SIPPhoneState::unavailable, S::onPhone},
                                                      {app::SIPPhoneState::offline, S::offline},
                                                      {app::SIPPhoneState::alien, S::alienUser},
                                                      {app::SIPPhoneState::available, S::available}};
    for (const auto& [phone, avatar] : table) EXPECT_EQ(app::avatarState(phone), avatar);
}

TEST_F(OwnAvatar, PresenceAndPhoneStateMakeOneSharedStateWithoutRepeats) {
    app::OwnAvatarView one, two;
    drain();
    // Both views use one data source, so presence and phone state are combined in one place and
    // the two avatars cannot disagree.
    EXPECT_EQ(one.avatarView().dataSource(), two.avatarView().dataSource());
    std::vector<framework::AvatarStateInfo> seen;
    auto token = app::OwnAvatarView::sharedDataSource()->statePublisher().sink(
        [&](const framework::AvatarStateInfo& info) { seen.push_back(info); });
    // Drops what was delivered on subscribing, so that `seen` holds only what the changes below
    // cause. The list is declared before `token` and so outlives the subscription that writes to
    // it.
    seen.clear();
    dazererkit::PEPState online;
    online.kind = dazererkit::PEPState::Kind::online;
    app::PEPStateManager::shared().ownPepState.send(online);
    phone.send(app::SIPPhoneState::unavailable);
    drain();
    phone.send(app::SIPPhoneState::unavailable);
    drain();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, framework::AvatarStateInfo::AvatarState::onPhone);
    EXPECT_EQ(seen.back().chatState, framework::AvatarStateInfo::ChatState::available);
    // The count is taken after the queue has been drained, so nothing is still on its way. Sending
    // `unavailable` once more must leave it as it is, which shows that equal combined states are
    // held back.
    const auto count = seen.size();
    phone.send(app::SIPPhoneState::unavailable);
    drain();
    EXPECT_EQ(seen.size(), count) << "a repeated phone state publishes nothing";
    EXPECT_FALSE(app::OwnAvatarView::sharedDataSource()->initials().has_value());
    EXPECT_NE(app::OwnAvatarView::sharedDataSource()->avatarImage(), nullptr);
}

TEST_F(OwnAvatar, ConnectionBadgeFollowsStateSettingAndTheme) {
    auto& store = app::AppErrorStateStore::shared();
    // Sets all three connections to the same state, so the global state follows without depending
    // on how differing ones are weighed against each other.
    auto everywhere = [&store](app::AppErrorState state) {
        using Key = app::AppErrorStateStore::Key;
        for (auto key : {Key::rpc, Key::sip, Key::xmpp}) store.set(state, key);
    };
    auto& defaults = framework::SharedDefaults::shared();
    app::OwnAvatarView avatar;
    avatar.resize(28, 28);
    avatar.show();
    const auto previous = framework::ThemeManager::shared().current();

    everywhere(app::AppErrorState::ok);
    drain();
    EXPECT_TRUE(avatar.alertIcon()->isBadgeHidden());
    everywhere(app::AppErrorState::inProgress);
    drain();
    ASSERT_EQ(store.myGlobalState(), app::AppErrorState::inProgress);
    EXPECT_TRUE(avatar.alertIcon()->isBadgeHidden()) << "in progress without the indicator: as for ok";
    defaults.exp_showInProgressIndicator.setWrappedValue(true);
    // Goes back to ok and then to in progress, so that with the indicator switched on there is a
    // fresh change of state for the badge to follow.
    everywhere(app::AppErrorState::ok);
    drain();
    everywhere(app::AppErrorState::inProgress);
    drain();
    EXPECT_FALSE(avatar.alertIcon()->isBadgeHidden());
    EXPECT_EQ(avatar.alertIcon()->image().image, framework::Asset::vlMore44h.image());

    everywhere(app::AppErrorState::error);
    auto source = app::OwnAvatarView::sharedDataSource();
    for (const auto& theme : {framework::DavirazizuThemes::all()[3], framework::DavirazizuThemes::all()[0]}) {
        framework::ThemeManager::shared().select(theme);
        drain();
        // The placeholder picture is tinted with the new theme's tint colour.
        const auto image = source->avatarImage();
        ASSERT_NE(image, nullptr);
        // The source hands out an encoded picture. Decoding it and bringing both images to ARGB32
        // compares pixels, so neither the encoding nor a different memory format can make equal
        // pictures differ.
        const QImage decoded = QImage::fromData(image->bytes.data(), int(image->bytes.size()));
        const QImage asset = framework::Asset::vlContact44h.image();
        ASSERT_FALSE(asset.isNull());
        const QImage expected = uikit::tinted(asset, uikit::toQColor(theme->defaultTintColor()));
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
        ASSERT_EQ(store.myGlobalState(), app::AppErrorState::error);
        EXPECT_FALSE(avatar.alertIcon()->isBadgeHidden());
        EXPECT_EQ(avatar.alertIcon()->backgroundColor(), uikit::toQColor(theme->quorvinRed()));
        // Template mode draws the icon as a shape in the tint colour, so its own colours are
        // ignored and it can follow the theme.
        EXPECT_EQ(avatar.alertIcon()->image().mode, uikit::RenderingMode::alwaysTemplate);
    }
    framework::ThemeManager::shared().select(previous);
    defaults.exp_showInProgressIndicator.setWrappedValue(false);
}

TEST_F(OwnAvatar, DoNotDisturbAndFixedStatusBadgesAndATapWithoutAction) {
    auto& defaults = framework::SharedDefaults::shared();
    app::OwnAvatarView avatar;
    avatar.resize(28, 28);
    avatar.show();
    drain();
    EXPECT_TRUE(avatar.dndStatusIcon()->isBadgeHidden());
    EXPECT_TRUE(avatar.statusLockedIcon()->isBadgeHidden());
    defaults.dndMode.setWrappedValue(true);
    defaults.statusFixed.setWrappedValue(true);
    drain();
    EXPECT_FALSE(avatar.dndStatusIcon()->isBadgeHidden());
    // Two different questions: isBadgeHidden() tells what the badge was set to, while isVisible()
    // in Qt also needs the parents to be shown, which is why the avatar was shown first. The
    // widths checked, 20 and 15, belong to an avatar of 28 by 28.
    EXPECT_TRUE(avatar.dndStatusIcon()->isVisible());
    EXPECT_EQ(avatar.dndStatusIcon()->width(), 20);
    EXPECT_FALSE(avatar.statusLockedIcon()->isBadgeHidden());
    EXPECT_EQ(avatar.statusLockedIcon()->width(), 15);
    defaults.dndMode.setWrappedValue(false);
    drain();
    EXPECT_FALSE(avatar.dndStatusIcon()->isVisible());

    // With `didSelect` empty a tap has to pass without calling it. The same tap after it is set
    // counts exactly one, so press and release together make one selection.
    tapAvatar(avatar);  // no action set: nothing
    int taps = 0;
    avatar.didSelect = [&taps] { ++taps; };
    tapAvatar(avatar);
    EXPECT_EQ(taps, 1);
    defaults.statusFixed.setWrappedValue(false);
}

}  // namespace
