// The window scenes offscreen: the configuration rule, the coordinator's
// requests, each window's sizes and contents, and the alert presenter.
// The main queue is a hand-pumped loop on a fake clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>

#include <cstdlib>
#include <thread>

#include "app/Scenes/AlertManager.h"
#include "app/Scenes/SceneConfigurations.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Scenes/SceneDelegates.h"
#include "app/Shell/LifecycleBridge.h"
#include "app/Shell/MainMenu.h"
#include "PlaceholderScreen.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/Shell/MenuElements.h"
#include "app/Shell/ThemeBindings.h"
#include "QVRSimpleUI/Appearance.h"
#include "framework/Theme/DavirazizuThemes.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "uikit/ThemeConversion.h"
#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"
#include "framework/L10n/L10n.h"
#include "framework/Views/CallButtonTitles.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "pjsipkit/UUID.h"
#include "LogCapture.h"
#include "OwnNotificationManager.h"
#include "SceneTestSupport.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/VelistoMessageHandler/ProcessChatService.h"
#include "framework/EventTracker/EventTracker.h"
#include "QVLogging/LoggerProvider.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"
#include "testsupport/TempDir.h"
#include "uikit/OffscreenApp.h"

namespace {

using namespace std::chrono_literals;
using app::SceneNames;

// Fixture for the window tests, on top of the base fixture's main queue. A request only queues
// work; `drain()` runs it, and `named()` then lists the open sessions of one configuration. A test
// therefore goes request, drain, look. The two members are the ends of hooks installed in `SetUp`.
class Scenes : public apptest::SceneFixture {
protected:
    // The folder is a function-local static, so it is made once and shared when a derived suite
    // runs this again, and it stays until the process ends. The variable is set before the
    // application object and before the first test of the suite touches the shared defaults.
    static void SetUpTestSuite() {
        static auto folder = testsupport::TempDir::create("scenes");
        ::setenv("CALVORIA_APP_GROUP_DIR", folder->path().c_str(), 1);
        uikit::OffscreenApp::instance();
    }
    // The base comes first, then the hooks. They capture `this`, and gtest makes a new fixture
    // object for each test, so they have to be installed anew each time. The shared defaults
    // outlive a test, and one test here leaves the separate call window switched off, so the
    // setting is turned on again.
    void SetUp() override {
        SceneFixture::SetUp();
        app::installSceneManifest([this] { ++mainClosed; });
        // Reads the member at the time of the question, so a test can change `callRunning` after
        // `SetUp` and still be heard.
        app::CallSceneDelegate::hasPrimaryCall() = [this] { return callRunning; };
        framework::SharedDefaults::shared().showSeperateCalWindowMac.setWrappedValue(true);
    }
    // Windows go first, while the hooks still point at a living fixture. The alert manager is
    // shared by the process, so its two window pointers are cleared too: the alert test counts on
    // starting without a window to present on.
    void TearDown() override {
        uikit::SceneApplication::shared().closeAll();
        app::AlertManager::shared().lastusedWindowSceneWindow = nullptr;
        app::AlertManager::shared().mainSceneWindowSceneWindow = nullptr;
        SceneFixture::TearDown();
    }
    // A request with neither session nor activity leads to the main configuration as long as no
    // main window is open. The session exists only after the drain. Gives null when none came up,
    // so callers assert on the result before using it.
    std::shared_ptr<uikit::SceneSession> openMain() {
        uikit::SceneApplication::shared().requestSceneSessionActivation(nullptr, std::nullopt);
        drain();
        auto mains = named(SceneNames::kMainConfiguration);
        return mains.empty() ? nullptr : mains.front();
    }
    // The main window opened and made active; its content, or null.
    app::MainViewController* activeMainContent(const std::shared_ptr<uikit::SceneSession>& main) {
        // Passing null through lets a test call this straight after `openMain()` and make one
        // assertion on the content.
        if (!main) return nullptr;
        auto* content = qobject_cast<app::MainViewController*>(app::SceneCoordinator::showMainAppScene());
        auto* window = main->scene()->window();
        window->activateWindow();
        // Set explicitly beside `activateWindow()`, so that `QApplication::activeWindow()` is this
        // window at once, without waiting for a window system to answer. The key command tests
        // depend on it.
        QApplication::setActiveWindow(window);
        return content;
    }
    // The target content defaults to the contact's id: `chatActivity("Y")` has contact Y and
    // target Y, while `chatActivity("X", "Y")` names contact X but target Y. The reuse of
    // conversation windows is tested with that difference.
    static uikit::UserActivity chatActivity(const std::string& id, std::optional<std::string> target = std::nullopt) {
        return {SceneNames::kChatActivity, {{SceneNames::kContactIdentifierKey, id}}, target ? target : id};
    }

    // Counts the calls of the callback given to the scene manifest; it should rise by one when the
    // main window closes.
    int mainClosed = 0;
    // The answer to "is there a call?". True by default, because a call window that finds no call
    // closes itself.
    bool callRunning = true;
};

// The activity type picks the configuration by exact text. The last two rows show the fallback:
// "chatvc" differs from "ChatVC" only in case and still ends at the default, as does a type that
// is not in the list.
TEST(SceneConfiguration, ActivityTypesAndTheOneMainWindowRule) {
    uikit::SceneSession connecting("new", uikit::kWindowApplicationRole);
    // The callback the function asks for, ignored here since the test looks at the returned
    // configuration alone.
    const auto none = [](bool, const std::string&) {};
    const std::pair<const char*, const char*> table[] = {
        {"ChatVC", "Chat Detail"},           {"Settings Configuration", "Settings Configuration"},
        {"callWindow", "callWindow"},        {"Custom Popover", "Custom Popover"},
        {"chatvc", "Default Configuration"}, {"settings.account", "Default Configuration"}};
    for (const auto& [type, name] : table) {
        uikit::ConnectionOptions options{{uikit::UserActivity{type, {}, {}}}, {}};
        const auto config = app::configurationForConnecting(connecting, options, {}, none);
        EXPECT_EQ(config.name, name) << type;
        EXPECT_EQ(config.role, uikit::kWindowApplicationRole);
    }
    // No activity at all is treated like an unknown one: the default configuration.
    EXPECT_EQ(app::configurationForConnecting(connecting, {}, {}, none).name, "Default Configuration");
}

// The second request does create a session, but not a main one. It gets the conversation
// configuration, has no contact to show and closes. Both steps run inside the one drain, so the
// checks see just the end state.
TEST_F(Scenes, ASecondMainWindowRequestEndsWithoutASecondMainWindow) {
    ASSERT_TRUE(openMain());
    uikit::SceneApplication::shared().requestSceneSessionActivation(nullptr, std::nullopt);
    drain();
    EXPECT_EQ(named(SceneNames::kMainConfiguration).size(), 1u);
    EXPECT_TRUE(named(SceneNames::kChatConfiguration).empty());  // closed itself: no contact
}

// The minimum width depends on the number of columns, 830 for two and 680 for one, while the
// height stays 720. The setting is written before the window opens, so the first check covers the
// stored value and the later ones the change while the window is open.
TEST_F(Scenes, MainWindowMinimumFollowsTheColumnSetting) {
    auto& columns = framework::SharedDefaults::shared().numberOfKurzwahlColumns;
    columns.setWrappedValue(framework::KurzwahlColumnSetting::two);
    auto main = openMain();
    ASSERT_TRUE(main && main->scene());
    EXPECT_EQ(main->scene()->minimumSize(), QSize(830, 720));
    // Changing the setting does not resize on the spot; the new minimum is there after the drain.
    // Going to one and back to two shows that the minimum can shrink as well as grow.
    columns.setWrappedValue(framework::KurzwahlColumnSetting::one);
    drain();
    EXPECT_EQ(main->scene()->minimumSize(), QSize(680, 720));
    columns.setWrappedValue(framework::KurzwahlColumnSetting::two);
    drain();
    EXPECT_EQ(main->scene()->minimumSize(), QSize(830, 720));
    // Connecting the main window also registers it with the alert manager.
    EXPECT_EQ(app::AlertManager::shared().mainSceneWindowSceneWindow, main->scene()->window());
    EXPECT_EQ(app::SceneCoordinator::showMainAppScene()->objectName(), "MainViewController");
    // The window's content is the real main view controller with its tabs.
    auto* content = qobject_cast<app::MainViewController*>(app::SceneCoordinator::showMainAppScene());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->embededTabbarController(), nullptr);
    // A lower bound, so that a further tab does not break the test.
    EXPECT_GE(content->embededTabbarController()->viewControllers().size(), 4u);
}

// Runs the delegate without the fixture, on a clock that is just the local `now`. The rule is
// strict: another start needs more than 15 seconds since the last one.
TEST(MainScene, WalkthroughAtMostOnceInFifteenSeconds) {
    uikit::OffscreenApp::instance();
    // Starts 1000 s after the clock's epoch, so a default-made time point lies much further back
    // than the 15 seconds under test.
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    app::SceneDelegate delegate([&now] { return now; });
    EXPECT_FALSE(delegate.showWalkThrough());  // no window yet
    auto session = std::make_shared<uikit::SceneSession>("s", uikit::kWindowApplicationRole);
    uikit::WindowScene scene(session);
    uikit::MainQueueDrainer drainer;
    int starts = 0;
    // Stands in for the walkthrough itself, so a start can be counted without opening anything.
    delegate.startWalkthrough = [&starts](QWidget*) { ++starts; };
    // A current-value subject hands its present value to a new subscriber. That first `false` must
    // not count as a logout: after connecting, `starts` is 1 and not 2.
    platform::CurrentValueSubject<bool> loggedOut(false);
    delegate.logoutFlag = loggedOut.publisher();
    // Connecting starts the walkthrough by itself. The start is counted after the drain and also
    // sets the 15-second clock.
    delegate.willConnect(scene, *session, {});
    drainer.drain();
    EXPECT_EQ(starts, 1);
    // Exactly 15 s after the start is still too early; one second more, 16 s, is enough.
    now += 15s;
    EXPECT_FALSE(delegate.showWalkThrough());
    now += 1s;
    EXPECT_TRUE(delegate.showWalkThrough());
    EXPECT_EQ(starts, 2);
    // A logout two seconds later starts it at once, on the main queue, and
    // leaves the 15-second rule's clock alone.
    now += 2s;
    loggedOut.send(true);
    // Still 2: the publisher's value is taken up on the main queue, so nothing happens inside
    // `send()`.
    EXPECT_EQ(starts, 2);
    drainer.drain();
    EXPECT_EQ(starts, 3);
    // Refused although a logout has just started one: only 2 s have passed since the start at 16
    // s.
    EXPECT_FALSE(delegate.showWalkThrough());
    // The flag falling back to false is a change too, but not one that starts the walkthrough.
    loggedOut.send(false);
    drainer.drain();
    EXPECT_EQ(starts, 3);
    // The foreground flag belongs to the process-wide state object, so the resume that follows
    // also leaves it true for later tests.
    delegate.onHold();
    EXPECT_FALSE(app::CatalystAppState::shared().isForground.value());
    delegate.onResume();
    EXPECT_TRUE(app::CatalystAppState::shared().isForground.value());
}

TEST_F(Scenes, CallWindowHasAFixedSizeAndIsReusedAndClosed) {
    app::SceneCoordinator::openCallScene();
    drain();
    auto calls = named(SceneNames::kCallWindow);
    ASSERT_EQ(calls.size(), 1u);
    // The content is measured shortly after the window opens, so the clock is moved on before the
    // size is read.
    drainer->advance(20ms);
    // The exact size depends on the fonts of the machine, so it is checked against the lower
    // bounds 326 and 176, and then for minimum and maximum being equal, which is what makes the
    // window fixed.
    const QSize size = calls[0]->scene()->minimumSize();
    EXPECT_GE(size.width(), 326);
    EXPECT_GE(size.height(), 176);
    EXPECT_EQ(calls[0]->scene()->maximumSize(), size) << "fixed, at the size its content measures";
    // Asking again while the window is open must find the existing session; the count stays 1.
    app::SceneCoordinator::openCallScene();
    drain();
    EXPECT_EQ(named(SceneNames::kCallWindow).size(), 1u);
    app::SceneCoordinator::closeCallScene();
    drain();
    EXPECT_TRUE(named(SceneNames::kCallWindow).empty());

    // With the separate call window switched off, the same request opens nothing, even though a
    // call is running.
    framework::SharedDefaults::shared().showSeperateCalWindowMac.setWrappedValue(false);
    app::SceneCoordinator::openCallScene();
    drain();
    EXPECT_TRUE(named(SceneNames::kCallWindow).empty());
}

// Every title of the call window shows whole, in one size, inside the
// window, hold's too while a call rings and hold is hidden; a name too long
// for the line is cut before the duration, and the text stays whole.
TEST_F(Scenes, CallWindowShowsEveryTitleWholeInOneSize) {
    app::SceneCoordinator::openCallScene();
    drain();
    auto calls = named(SceneNames::kCallWindow);
    ASSERT_EQ(calls.size(), 1u);
    QWidget* window = calls[0]->scene()->window();
    // Shown and drained so that the layout has given the labels their real widths and heights; the
    // measurements below mean nothing before that.
    window->show();
    drain();
    const auto titles = window->findChildren<framework::MacCallButtonTitlteWrapper*>();
    // Six titles including hidden ones, because `findChildren` does not ask whether a widget is
    // visible.
    ASSERT_EQ(titles.size(), 6u);
    int together = 0;
    for (auto* item : titles) {
        SCOPED_TRACE(item->objectName().toStdString());
        QLabel* label = item->label();
        ASSERT_NE(label, nullptr);
        const QFontMetricsF metrics(label->font());
        // Comparing each font with the first title's is enough to prove that they all share one
        // size.
        EXPECT_EQ(label->font(), titles.front()->label()->font());
        // A label at least as wide as the advance of its text does not have to clip it.
        EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()));
        EXPECT_GE(label->height(), metrics.height());
        // Added up before the visibility check below, so a title that is hidden now still counts
        // towards the width the window must offer.
        together += item->sizeHint().width();
        // A hidden title is given no place by the layout, so its position says nothing.
        if (!item->isVisibleTo(window)) continue;
        // Label coordinates are relative to the parent; they are mapped to the window before being
        // compared with the window's rectangle.
        const QRect shown(label->mapTo(window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(window->rect().contains(shown));
    }
    EXPECT_GE(window->width(), together) << "room for every title, shown or not";
    EXPECT_GE(window->width(), 326);
    EXPECT_GE(window->height(), 176);

    auto* name = window->findChild<QLabel*>(QStringLiteral("nameLabel"));
    auto* duration = window->findChild<QLabel*>(QStringLiteral("durationLabel"));
    ASSERT_TRUE(name && duration);
    const QString longName = QStringLiteral("Ann Adler and Ben Baker and Cem Celik and Dora Dietrich");
    name->setText(longName);
    name->parentWidget()->setVisible(true);  // the name row, as with a caller
    // Activating the layouts by hand applies the new text at once instead of waiting for a layout
    // event. The window's goes first, since the row can only divide the width it has been given.
    window->layout()->activate();
    name->parentWidget()->layout()->activate();
    EXPECT_EQ(name->text(), longName);
    // Compares the right edge of the name with the left edge of the duration, both in window
    // coordinates. Together with the unchanged `text()` this shows that the name gives way in
    // width and not in content.
    EXPECT_LE(name->mapTo(window, QPoint(name->width(), 0)).x(), duration->mapTo(window, QPoint(0, 0)).x())
        << "the name stops before the duration";
}

// The call window is titled with the caller and opens wholly on the screen
// that holds the main window, beside its top right corner.
TEST_F(Scenes, CallWindowIsTitledWithTheCallerAndOpensOnTheMainWindowsScreen) {
    std::string party = "R&D Hotline";
    // The hook refers to the local `party`, so changing the string changes the caller. It is taken
    // out again below, before the string goes out of scope.
    app::CallSceneDelegate::remoteParty() = [&party] { return party; };
    auto main = openMain();
    ASSERT_TRUE(main && main->scene());
    QWidget* mainWindow = main->scene()->window();
    // Ten pixels inside the available area gives the main window a known place whatever the size
    // of the offscreen screen.
    mainWindow->move(mainWindow->screen()->availableGeometry().topLeft() + QPoint(10, 10));
    drain();
    app::SceneCoordinator::openCallScene();
    drain();
    auto calls = named(SceneNames::kCallWindow);
    ASSERT_EQ(calls.size(), 1u);
    QWidget* window = calls[0]->scene()->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("R&D Hotline"));
    // `frameGeometry()` includes the window frame, so a title bar outside the screen would fail
    // here as well.
    EXPECT_TRUE(mainWindow->screen()->availableGeometry().contains(window->frameGeometry()))
        << "wholly on the screen: " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
        << mainWindow->screen()->availableGeometry().width() << "x" << mainWindow->screen()->availableGeometry().height();
    EXPECT_EQ(window->screen(), mainWindow->screen());
    party.clear();
    // An empty caller alone changes nothing on the window; a new primary call id makes it read the
    // caller again. The id can be random, as the name comes from the hook.
    app::CallHandlingViewModel::shared()->primaryCallId.send(sip::UUID::random());
    drain();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calvoria")) << "no caller known";
    // The view model is shared by the process, so the made-up call is withdrawn.
    app::CallHandlingViewModel::shared()->primaryCallId.send(std::nullopt);
    drain();
    app::CallSceneDelegate::remoteParty() = nullptr;

    // Beside the main window's top right corner, inside the screen whatever
    // the main window's place.
    const QRect screen(0, 0, 1280, 800);
    const QSize size(326, 176);
    // The first row in numbers: the main window spans x from 100 to 1100, and `QRect::right()` is
    // 1099 because it counts the last pixel inside. Less the margin of 8 and the width of 326 this
    // gives x = 765; y is 100 + 8 = 108. Without a main window the screen takes its place: 1280 -
    // 326 - 8 - 1 = 945 and 8. In the last three rows the result is pushed back into the screen: x
    // 1565 becomes 954, y -292 becomes 0, y 708 becomes 624.
    const struct {
        const char* mainWindow;
        std::optional<QRect> frame;
        QPoint at;
    } cases[] = {
        {"in the middle", QRect(100, 100, 1000, 600), QPoint(1100 - 326 - 8 - 1, 108)},
        {"no main window", std::nullopt, QPoint(1280 - 326 - 8 - 1, 8)},
        {"beyond the right edge", QRect(900, 100, 1000, 600), QPoint(1280 - 326, 108)},
        {"above the screen", QRect(100, -300, 1000, 600), QPoint(1100 - 326 - 8 - 1, 0)},
        {"below the screen", QRect(100, 700, 1000, 600), QPoint(1100 - 326 - 8 - 1, 800 - 176)},
    };
    for (const auto& c : cases) {
        // The placement needs only sizes and rectangles, so the edge cases can be tried on an
        // invented screen without moving windows.
        const QPoint at = app::CallSceneDelegate::placement(size, screen, c.frame);
        EXPECT_EQ(at, c.at) << c.mainWindow;
        EXPECT_TRUE(screen.contains(QRect(at, size))) << c.mainWindow;
    }
}

// The flag is cleared before the request, since the window asks for a call when it connects. The
// request itself is accepted; the window then closes within the same drain.
TEST_F(Scenes, CallWindowWithoutACallClosesItself) {
    callRunning = false;
    app::SceneCoordinator::openCallScene();
    drain();
    EXPECT_TRUE(named(SceneNames::kCallWindow).empty());
}

TEST_F(Scenes, PopoverOpensAtItsPreferredSizeCappedAndGrowsLater) {
    // A content widget whose preferred height, 1200, is above the cap of 800, while its width of
    // 500 is below any limit that would show.
    struct Preferred : QWidget {
        QSize sizeHint() const override { return {500, 1200}; }
    };
    auto* content = new Preferred;
    content->setWindowTitle("Picker");
    auto* other = new QWidget;
    app::SceneCoordinator::openCustomPopOver(content);
    app::SceneCoordinator::openCustomPopOver(other);
    // Each request leaves a record holding its content until the new session connects and takes
    // it. Both are still waiting, as nothing has been drained.
    EXPECT_EQ(app::SceneCoordinator::pendingPopovers().size(), 2u);
    drain();
    auto popovers = named(SceneNames::kCustomPopover);
    ASSERT_EQ(popovers.size(), 2u);
    // Taken and not just read: a record left behind would keep a widget waiting for a window that
    // is already open.
    EXPECT_TRUE(app::SceneCoordinator::pendingPopovers().empty());
    auto* scene = popovers[0]->scene();
    // The title shows that the first session received the first content, so the two records were
    // not mixed up.
    EXPECT_EQ(scene->window()->windowTitle(), "Picker");
    // The size is forced in two steps. First minimum and maximum are both 500 x 800, which makes
    // the window take that size. Ten milliseconds later the maximum goes up to 9000 x 9000, so the
    // user can enlarge it, while the minimum stays.
    drainer->advance(100ms);
    EXPECT_EQ(scene->minimumSize(), QSize(500, 800));
    EXPECT_EQ(scene->maximumSize(), QSize(500, 800));
    drainer->advance(10ms);
    EXPECT_EQ(scene->maximumSize(), QSize(9000, 9000));
    EXPECT_EQ(scene->minimumSize(), QSize(500, 800));

    // A popover session whose record was taken closes without a window.
    uikit::SceneApplication::shared().requestSceneSessionActivation(
        nullptr, uikit::UserActivity{SceneNames::kCustomPopover, {{SceneNames::kCustomPopoverInfoKey, QUuid::createUuid()}}, {}});
    drain();
    // The made-up id matches no pending record, so the count stays at the two popovers from above.
    EXPECT_EQ(named(SceneNames::kCustomPopover).size(), 2u);
}

// Follows one settings window through opening, switching panes, a repeated request and closing.
// The opening size is held by a temporary maximum of 700 x 500, which is lifted after 100 ms; the
// minimum of 600 x 500 remains.
TEST_F(Scenes, SettingsWindowOpensOnTheAccountPane) {
    app::SceneCoordinator::openSettingsScene();
    drain();
    auto settings = named(SceneNames::kSettingsConfiguration);
    ASSERT_EQ(settings.size(), 1u);
    auto* scene = settings[0]->scene();
    auto* window = qobject_cast<QMainWindow*>(scene->window());
    ASSERT_TRUE(window);
    // The window carries the title of the pane it shows, so the title and the central widget are
    // checked as a pair here and after the switch.
    EXPECT_EQ(window->windowTitle().toStdString(), framework::L10n::settingsAccount());
    EXPECT_EQ(window->centralWidget()->objectName(), "UserDataViewController");
    EXPECT_EQ(scene->maximumSize(), QSize(700, 500));
    drainer->advance(100ms);
    EXPECT_EQ(scene->maximumSize(), QSize(9000, 9000));
    EXPECT_EQ(scene->minimumSize(), QSize(600, 500));
    auto* toolbar = window->findChild<QToolBar*>("Preferences");
    ASSERT_TRUE(toolbar);
    ASSERT_EQ(toolbar->actions().size(), 8);
    // The object names are identifiers compared letter by letter, the unusual spelling of the last
    // one included. Changing one in the toolbar means changing it here.
    EXPECT_EQ(toolbar->actions()[6]->objectName(), "settings.updates");
    EXPECT_EQ(toolbar->actions()[7]->objectName(), "settigns.information");
    // Triggering the action replaces the central widget, so a pointer to the earlier pane must not
    // be kept across this line.
    toolbar->actions()[6]->trigger();
    EXPECT_EQ(window->centralWidget()->objectName(), "SettingsUpdateViewController");
    EXPECT_EQ(window->windowTitle().toStdString(), framework::L10n::macUpdateSettings());
    EXPECT_EQ(app::AlertManager::shared().lastusedWindowSceneWindow, window);
    // A second request brings the same window forward.
    app::SceneCoordinator::openSettingsScene();
    drain();
    EXPECT_EQ(named(SceneNames::kSettingsConfiguration).size(), 1u);
    app::SceneCoordinator::closeSettingsScene();
    drain();
    // Once the window is closed the alert manager no longer points at it, so a later alert cannot
    // be sent to a window that is gone.
    EXPECT_FALSE(app::AlertManager::shared().lastusedWindowSceneWindow);
}

TEST_F(Scenes, ConversationWindowsAreReusedByTargetContent) {
    // Replaces the contact search. It answers at once through the completion, with a timeline for
    // X and Y and with null for other ids, which is how an unknown contact is reported.
    app::ChatSceneDelegate::contactLookup() = [](const std::string& id, auto completion) {
        completion(id == "Y" || id == "X"
                       ? std::make_shared<app::PersonalTimeline>(std::make_shared<apptest::NamedContact>(id))
                       : nullptr);
    };
    // No conversation is open yet, so the reuse option finds nothing and the open-new option takes
    // effect. The activity names contact X but target Y, and the title that follows is "Name Y":
    // the target content decides whom the window shows.
    EXPECT_TRUE(app::SceneCoordinator::activateScene(chatActivity("X", "Y"), app::SceneCoordinator::reuseExisting |
                                                                                 app::SceneCoordinator::openNew));
    drain();
    auto chats = named(SceneNames::kChatConfiguration);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->scene()->window()->windowTitle(), "Name Y");
    EXPECT_EQ(chats[0]->scene()->maximumSize(), QSize(700, 500));
    // The central widget is the navigation controller; the timeline is the top screen inside it,
    // and the title is checked on both the window and that screen.
    auto* conversation = qobject_cast<app::QVNavigationController*>(
        qobject_cast<QMainWindow*>(chats[0]->scene()->window())->centralWidget());
    ASSERT_NE(conversation, nullptr) << "the conversation sits in a navigation controller";
    EXPECT_EQ(conversation->topViewController()->objectName(), "PersonalTimelineViewController");
    EXPECT_EQ(conversation->topViewController()->title(), "Name Y");
    // Target Y matches the open window, so reuse alone succeeds and no second window appears.
    EXPECT_TRUE(app::SceneCoordinator::activateScene(chatActivity("Y"), app::SceneCoordinator::reuseExisting));
    drain();
    EXPECT_EQ(named(SceneNames::kChatConfiguration).size(), 1u);
    // No window has target Z and the options do not allow a new one, so the call reports false and
    // opens nothing.
    EXPECT_FALSE(app::SceneCoordinator::activateScene(chatActivity("Z"), app::SceneCoordinator::reuseExisting));

    // Without "ContactIdentifier" the session stays open and empty.
    uikit::SceneApplication::shared().requestSceneSessionActivation(
        nullptr, uikit::UserActivity{SceneNames::kChatActivity, {}, std::string("W")});
    drain();
    // The empty session counts: one conversation with Y and this one make two.
    EXPECT_EQ(named(SceneNames::kChatConfiguration).size(), 2u);

    // An unknown contact: an alert whose OK closes the window.
    EXPECT_TRUE(app::SceneCoordinator::activateScene(chatActivity("unknown"), app::SceneCoordinator::openNew));
    drain();
    // Sessions are listed in the order they were opened, so index 2 is the window of the unknown
    // contact. The size is asserted first because the index depends on it.
    ASSERT_EQ(named(SceneNames::kChatConfiguration).size(), 3u);
    auto* box = named(SceneNames::kChatConfiguration)[2]->scene()->window()->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    // Clicking the only way out of the alert also closes its window, which takes the count from
    // three back to two.
    box->buttons().front()->click();
    drain();
    EXPECT_EQ(named(SceneNames::kChatConfiguration).size(), 2u);
}

// Off the main thread the activation has to wait for the main queue. Here that queue stands still,
// because the main thread is blocked in `join()`. The call must therefore give up after a while
// and return false; if it waited without end, the test would hang.
TEST_F(Scenes, ActivationOffTheMainThreadGivesUpWhenTheMainQueueDoesNotAnswer) {
    // Starts as true, so the false checked below can only come from the call. The thread is joined
    // before the value is read.
    bool answer = true;
    std::thread caller([&answer] {
        answer = app::SceneCoordinator::activateScene(chatActivity("X"), app::SceneCoordinator::openNew);
    });
    caller.join();  // the main queue is never drained meanwhile
    EXPECT_FALSE(answer);
    // Runs whatever the call may have left in the queue, so it does not spill over into the
    // teardown.
    drain();
}

// Two kinds of tag are at work. A fixed tag such as "sipRegistrationFailed" is shown once: a
// second alert with it is dropped while the first is visible. A freshly made UUID is the default
// kind and replaces what is on screen.
TEST_F(Scenes, AlertsGoToTheLastUsedWindowAndFixedTagsShowOnce) {
    auto& alerts = app::AlertManager::shared();
    // The capture is added just for the one call that must log and removed straight after, so the
    // count of 1 belongs to the dropped alert.
    auto capture = std::make_shared<apptest::LogCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    alerts.present({"dropped", "", {}}, "t0", true);  // no window yet
    qvlogging::LoggerProvider::shared()->remove(capture);
    EXPECT_EQ(capture->count("No window to present the alert with tag t0 on: it is not shown"), 1);
    auto main = openMain();
    ASSERT_TRUE(main);
    QWidget* mainWindow = main->scene()->window();
    alerts.present({"first", "", {}}, "sipRegistrationFailed", false);
    auto* first = app::AlertManager::visibleAlert(mainWindow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "first");
    // The alert was given no actions, so it gets a single OK button and can still be closed.
    ASSERT_EQ(first->buttons().size(), 1);
    EXPECT_EQ(first->buttons()[0]->text().toStdString(), framework::L10n::ok());
    alerts.present({"second", "", {}}, "sipRegistrationFailed", false);
    // Comparing pointers shows that the first box itself is still there, and not a new one in its
    // place.
    EXPECT_EQ(app::AlertManager::visibleAlert(mainWindow), first);
    // A default-tag alert takes the place of the visible one.
    alerts.present({"third", "", {}}, QUuid::createUuid().toString().toStdString(), true);
    EXPECT_EQ(app::AlertManager::visibleAlert(mainWindow)->text(), "third");
    // Boxes closed with `deleteLater()` go away only when the deferred-delete event is handled,
    // which plain event processing outside an event loop does not do. Sending it here removes the
    // replaced box before the next alert.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The fixed tag may be shown again, because its earlier alert was replaced and is no longer
    // visible.
    alerts.present({"fourth", "", {}}, "sipRegistrationFailed", false);
    EXPECT_EQ(app::AlertManager::visibleAlert(mainWindow)->text(), "fourth");

    // Opening the settings makes them the last used window. The next alert has to appear there
    // although the main window is still open with an alert of its own.
    app::SceneCoordinator::openSettingsScene();
    drain();
    QWidget* settingsWindow = named(SceneNames::kSettingsConfiguration)[0]->scene()->window();
    alerts.present({"in settings", "", {}}, "t1", true);
    ASSERT_TRUE(app::AlertManager::visibleAlert(settingsWindow));
    EXPECT_EQ(app::AlertManager::visibleAlert(settingsWindow)->text(), "in settings");
}

// Of the four Qt states only `ApplicationActive` maps to active; the others give inactive, even
// the suspended one. Background is reached by the system's sleep signal alone.
TEST(LifecycleBridge, QtStatesAndSuspendMapOntoTheBus) {
    EXPECT_EQ(app::LifecycleBridge::stateFor(Qt::ApplicationActive), platform::AppState::active);
    EXPECT_EQ(app::LifecycleBridge::stateFor(Qt::ApplicationInactive), platform::AppState::inactive);
    EXPECT_EQ(app::LifecycleBridge::stateFor(Qt::ApplicationHidden), platform::AppState::inactive);
    EXPECT_EQ(app::LifecycleBridge::stateFor(Qt::ApplicationSuspended), platform::AppState::inactive);

    // A notification center and bus of its own, so the posts of other tests cannot get into the
    // recorded list.
    platform::NotificationCenter center;
    platform::AppLifecycle bus(center);
    std::vector<std::string> posted;
    // The observers last as long as their tokens, so these are kept to the end of the test.
    std::vector<platform::Cancellable> tokens;
    for (const char* name : {app::LifecycleBridge::kDidResignActive, app::LifecycleBridge::kDidBecomeActive,
                             platform::AppLifecycle::kDidEnterBackground, platform::AppLifecycle::kWillEnterForeground})
        tokens.push_back(center.addObserver(name, [&posted, name](const auto&) { posted.push_back(name); }));
    app::LifecycleBridge bridge(bus, center);
    bridge.applyQtState(Qt::ApplicationHidden);  // minimised: chat and SIP stay
    EXPECT_EQ(bus.current(), platform::AppState::inactive);
    // Falling asleep overrules the window state and moves the bus to background.
    bridge.prepareForSleep(true);
    EXPECT_EQ(bus.current(), platform::AppState::background);
    bridge.applyQtState(Qt::ApplicationInactive);  // while asleep nothing moves
    EXPECT_EQ(bus.current(), platform::AppState::background);
    // Waking does not make the program active by itself. It returns to inactive, and activation
    // has to come from a Qt state afterwards.
    bridge.prepareForSleep(false);
    EXPECT_EQ(bus.current(), platform::AppState::inactive);
    bridge.applyQtState(Qt::ApplicationActive);
    EXPECT_EQ(bus.current(), platform::AppState::active);
    // Five calls lead to four posts: hidden gives the resign, sleep the background, waking the
    // foreground and the active state the activation. The call made while asleep posts nothing.
    EXPECT_EQ(posted, (std::vector<std::string>{"NSApplicationDidResignActiveNotification", "didEnterBackground",
                                                "willEnterForeground", "NSApplicationDidBecomeActiveNotification"}));
}

// A start the window system never makes active still becomes active on the
// bus, once: when its window is on screen, else after the grace; one it
// makes active in time is not doubled.
TEST(LifecycleBridge, TheStartIsTheFirstActivationUnderAnyWindowSystem) {
    uikit::OffscreenApp::instance();
    uikit::MainQueueDrainer drainer;
    platform::NotificationCenter center;
    int activations = 0;
    // One observer serves the four bridges below, since their buses all post to the same center.
    // The counter is set back to zero before each new case.
    auto token = center.addObserver(platform::AppLifecycle::kDidBecomeActive, [&activations](const auto&) { ++activations; });
    const auto grace = app::LifecycleBridge::kStartActivationGrace;

    platform::AppLifecycle unfocused(center);
    app::LifecycleBridge never(unfocused, center);
    never.attach(Qt::ApplicationInactive);
    EXPECT_EQ(unfocused.current(), platform::AppState::inactive);
    // One millisecond short of the grace nothing has happened; the next millisecond brings the
    // activation. The two steps pin the limit exactly.
    drainer.advance(grace - 1ms);
    EXPECT_EQ(activations, 0);
    drainer.advance(1ms);
    EXPECT_EQ(unfocused.current(), platform::AppState::active);
    EXPECT_EQ(activations, 1);
    never.applyQtState(Qt::ApplicationActive);  // a later focus: already active
    EXPECT_EQ(activations, 1);
    // The activation made up at the start is not permanent: a later loss of focus moves the bus to
    // inactive as usual.
    never.applyQtState(Qt::ApplicationInactive);
    EXPECT_EQ(unfocused.current(), platform::AppState::inactive);

    // A window on screen that the window system does not activate (a tool
    // tip: the offscreen platform shows it without focus) is the start's
    // activation, long before the grace.
    activations = 0;
    platform::AppLifecycle shownOnly(center);
    app::LifecycleBridge shown(shownOnly, center);
    shown.attach(Qt::ApplicationInactive);
    QWidget tip(nullptr, Qt::ToolTip);
    tip.resize(40, 20);
    tip.show();
    // This waits in real time on the event loop, while the fake clock stands still. The activation
    // checked next can therefore not be the one that follows the grace.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
    EXPECT_EQ(shownOnly.current(), platform::AppState::active);
    EXPECT_EQ(activations, 1);
    // Neither a second exposure of the window nor the end of the grace may activate again; the
    // count stays 1.
    tip.hide();
    tip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
    drainer.advance(grace);
    EXPECT_EQ(activations, 1);

    activations = 0;
    platform::AppLifecycle focused(center);
    app::LifecycleBridge inTime(focused, center);
    inTime.attach(Qt::ApplicationInactive);
    // Within the grace, so the window system's own activation arrives first and has to cancel the
    // pending one.
    drainer.advance(500ms);
    inTime.applyQtState(Qt::ApplicationActive);
    inTime.applyQtState(Qt::ApplicationInactive);  // the user moved on
    drainer.advance(grace);
    EXPECT_EQ(activations, 1);
    // Were the pending activation still alive, it would have put the bus back to active after the
    // user had left.
    EXPECT_EQ(focused.current(), platform::AppState::inactive);

    activations = 0;
    platform::AppLifecycle active(center);
    app::LifecycleBridge atOnce(active, center);
    atOnce.attach(Qt::ApplicationActive);
    drainer.advance(grace);
    EXPECT_EQ(activations, 0);  // the bus starts active: nothing changed
    EXPECT_EQ(active.current(), platform::AppState::active);
}

// The children of several menus are joined in the order of the menus and, within each, in the
// order of its actions. Object identity does not matter here, so the texts are compared.
TEST(MenuElements, TwoMenusOfTwoAndThreeGiveFiveInOrder) {
    uikit::OffscreenApp::instance();
    QMenu first, second;
    for (const char* t : {"a", "b"}) first.addAction(t);
    for (const char* t : {"c", "d", "e"}) second.addAction(t);
    QStringList texts;
    for (auto* action : app::flattenedMenuChildren({&first, &second})) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"a", "b", "c", "d", "e"}));
}

// Closing the window through Qt, as its close button would, must end the session and call the
// manifest's callback exactly once.
TEST_F(Scenes, ClosingTheMainWindowEndsTheProgram) {
    auto main = openMain();
    ASSERT_TRUE(main);
    main->scene()->window()->close();
    drain();
    EXPECT_TRUE(named(SceneNames::kMainConfiguration).empty());
    EXPECT_EQ(mainClosed, 1);
}

}  // namespace

namespace {

// The cast is unchecked: the main scene's window has to be a `QMainWindow`, and callers assert
// that the session exists before they come here.
QMenuBar* mainMenuBar(const std::shared_ptr<uikit::SceneSession>& main) {
    return static_cast<QMainWindow*>(main->scene()->window())->menuBar();
}

// Lists a menu by object names, which do not change with the language, and writes "-" for a
// separator so that the grouping is compared too.
std::vector<std::string> itemNames(const QMenu* menu) {
    std::vector<std::string> names;
    for (auto* item : menu->actions()) names.push_back(item->isSeparator() ? "-" : item->objectName().toStdString());
    return names;
}

// The launch's theme bindings: the kit's look is the current theme's at
// once and again after each selection, announced once each time.
TEST(ThemeBindings, TheKitsLookFollowsTheCurrentTheme) {
    using qvrsimpleui::Appearance;
    uikit::OffscreenApp::instance();
    auto folder = testsupport::TempDir::create("themebind");
    ASSERT_TRUE(folder);
    // Separate defaults in a temporary folder, so selecting themes does not touch the shared
    // settings. The theme manager falls back to the first theme, which is what the first checks
    // expect.
    framework::SharedDefaults defaults(std::make_shared<framework::SharedDefaultsAccess>(
        platform::DefaultsSuite::atPath(folder->path() / "group.json"), folder->path()));
    const auto& all = framework::DavirazizuThemes::all();
    framework::ThemeManager themes(defaults.themeIdentifier, all, all.front());
    // The appearance values are global to the process. These four are copied here and written back
    // at the end, so that later tests do not inherit the look chosen in this one.
    const auto keptApply = Appearance::applyThemeToViewController();
    const auto keptTint = Appearance::tintColor(), keptTabBar = Appearance::tabbarTintColor();
    const auto keptCoordinator = Appearance::coorinator();
    int changes = 0;
    auto changed = Appearance::didChangePublisher().subscribe([&changes](bool) { ++changes; });

    // Applying takes over the current theme at once and announces it a single time, not once for
    // each value it sets.
    auto tokens = app::ThemeBindings::apply(&themes);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Appearance::tintColor(), uikit::toQColor(all.front()->defaultTintColor()));
    EXPECT_EQ(Appearance::cellTextColor(), uikit::toQColor(all.front()->cellTextColor()));
    ASSERT_TRUE(Appearance::checkMarkFull());
    EXPECT_FALSE(Appearance::checkMarkFull()->isNull());
    EXPECT_TRUE(Appearance::coorinator());
    themes.select(all.back());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(Appearance::tabbarTintColor(), uikit::toQColor(all.back()->tabBarTintColor()));
    // The bindings live as long as these tokens. With the tokens gone, the selection on the next
    // line leaves the count at 2.
    tokens.clear();  // the launch keeps them for the process
    themes.select(all.front());
    EXPECT_EQ(changes, 2);

    Appearance::applyThemeToViewController() = keptApply;
    Appearance::tintColor() = keptTint;
    Appearance::tabbarTintColor() = keptTabBar;
    Appearance::coorinator() = keptCoordinator;
}

}  // namespace

// Pins the order of the menus and their items, separators included. Moving or renaming an entry is
// meant to show up here.
TEST_F(Scenes, MenuBarTreeAndKeyCommands) {
    auto main = openMain();
    ASSERT_NE(main, nullptr);
    auto* bar = mainMenuBar(main);
    std::vector<std::string> menus;
    for (auto* item : bar->actions()) menus.push_back(item->menu()->objectName().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"applicationMenu", "viewMenu", "velistoHistoryMenu", "windowMenu"}));
    EXPECT_EQ(itemNames(bar->findChild<QMenu*>("applicationMenu")),
              (std::vector<std::string>{"about", "-", "checkForUpdates", "-", "quit"}));
    EXPECT_EQ(itemNames(bar->findChild<QMenu*>("viewMenu")),
              (std::vector<std::string>{"selectFilterByStateAll", "selectFilterByStateMissed", "-",
                                        "selectFilterByTypeAll", "selectFilterByTypeCalls",
                                        "selectFilterByTypeMessages", "selectFilterByTypeVoicemail", "-",
                                        "refreshCommand:"}));
    for (auto* item : bar->actions()) EXPECT_FALSE(item->text().contains('&')) << "no mnemonics on titles";
    std::vector<std::string> commands;
    // The key commands are not simply the menu items: the first six names are in neither of the
    // two menus checked above, and "about", "checkForUpdates" and "quit" are not in this list.
    for (auto* item : app::MainMenu::keyCommands(*bar)) commands.push_back(item->objectName().toStdString());
    EXPECT_EQ(commands, (std::vector<std::string>{"selectSettings", "selectHistory", "selectKeypad", "selectContacts",
                                                  "showContactDetail", "toggleChatEncryption",
                                                  "selectFilterByStateAll", "selectFilterByStateMissed",
                                                  "selectFilterByTypeAll", "selectFilterByTypeCalls",
                                                  "selectFilterByTypeMessages", "selectFilterByTypeVoicemail",
                                                  "refreshCommand:"}));
}

// A key command starts at the widget with the focus and goes outwards until something answers. The
// test tries both ends: a list that answers itself, and a window that leaves the command to the
// main window.
TEST_F(Scenes, KeyCommandsTravelTheResponderChain) {
    auto main = openMain();
    auto* content = activeMainContent(main);
    ASSERT_NE(content, nullptr);
    auto* window = main->scene()->window();

    // The history list as first responder answers the filter commands.
    auto* history = content->historyController().contentViewController;
    // The tab is selected before the focus is set, because a widget on a hidden tab cannot take
    // it.
    content->selectHistory();
    history->setFocusPolicy(Qt::StrongFocus);
    history->setFocus();
    drain();
    // Alt+M chooses messages, and with Ctrl added it chooses missed. State and type are separate
    // halves of the filter, so the second key must leave the first choice in place, and both are
    // found in the check that follows.
    QTest::keyClick(window, Qt::Key_M, Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_M, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(history->viewModel()->currentFilter(),
              (app::PersonalTimelineFilter{app::PersonalTimelineFilterByState::verpasst,
                                           app::PersonalTimelineFilterByType::messages}));

    // Ctrl+2 from the settings window: the main window on the contacts tab.
    app::SceneCoordinator::openSettingsScene();
    drain();
    auto settings = named(SceneNames::kSettingsConfiguration);
    ASSERT_FALSE(settings.empty());
    auto* settingsWindow = settings.front()->scene()->window();
    // The settings window is made active first, so the key press really starts outside the main
    // window.
    settingsWindow->activateWindow();
    QApplication::setActiveWindow(settingsWindow);
    QTest::keyClick(settingsWindow, Qt::Key_2, Qt::ControlModifier);
    drain();
    EXPECT_EQ(content->embededTabbarController()->selectedViewController(),
              content->contactListController().navigationViewController);
    // Selecting the tab is not enough: the command must also bring the main window to the front.
    EXPECT_EQ(QApplication::activeWindow(), window);
}

// The history tab answers its filters without the focus inside its list.
TEST_F(Scenes, ViewMenuFiltersAreEnabledOnTheHistoryTab) {
    auto main = openMain();
    auto* content = activeMainContent(main);
    ASSERT_NE(content, nullptr);
    auto* window = main->scene()->window();
    content->selectHistory();
    // Takes the focus away from whatever holds it, so the commands cannot be answered merely
    // because the list was focused.
    if (auto* focused = QApplication::focusWidget()) focused->clearFocus();
    drain();
    auto* view = mainMenuBar(main)->findChild<QMenu*>("viewMenu");
    ASSERT_NE(view, nullptr);
    // The menu is never opened here, so its signal is sent by hand. The items are looked at
    // between `aboutToShow` and `aboutToHide`, the time in which a user would see them.
    Q_EMIT view->aboutToShow();
    for (auto* item : view->actions()) {
        if (item->isSeparator()) continue;
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    }
    Q_EMIT view->aboutToHide();
    QTest::keyClick(window, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(content->historyController().contentViewController->viewModel()->currentFilter().byType,
              app::PersonalTimelineFilterByType::messages);
}

// With no main window to answer, the command reports false and, just as important, does not open
// one. An unrelated window is active, so there is a starting point but no target.
TEST_F(Scenes, SelectionCommandWithoutAMainWindowDoesNothing) {
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(app::MainMenu::sendAction("selectHistory"));
    EXPECT_TRUE(named(SceneNames::kMainConfiguration).empty());
}

// The button is added in front of existing left items and only where a list of them exists. The
// history screen has one and ends with two items; the keypad has none and stays without.
TEST_F(Scenes, DoneButtonClosesTheSceneOfItsScreen) {
    auto main = openMain();
    ASSERT_NE(main, nullptr);
    auto* content = qobject_cast<app::MainViewController*>(app::SceneCoordinator::showMainAppScene());
    ASSERT_NE(content, nullptr);
    auto* history = content->historyController().contentViewController;
    auto* keypad = content->keyPadController().contentViewController;
    QWidget other;
    // The list holds `QPointer`s, which do not own their widgets, so a local widget can stand for
    // an item that was there before.
    history->navigationItem().leftBarButtonItems = std::vector<QPointer<QWidget>>{&other};
    app::addCancelSceneButton(*history);
    app::addCancelSceneButton(*keypad);
    // A reference into the navigation item, not a copy, so `items[0]` further down is the button
    // that is really installed.
    const auto& items = *history->navigationItem().leftBarButtonItems;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->objectName(), "cancelScene");
    EXPECT_EQ(items[1].data(), &other);
    EXPECT_FALSE(keypad->navigationItem().leftBarButtonItems.has_value());

    app::PlaceholderScreen lone("Lone");
    app::addCancelSceneButton(lone);
    EXPECT_FALSE(lone.navigationItem().leftBarButtonItems.has_value());
    app::cancelScene(lone);  // in no scene window: nothing
    drain();
    EXPECT_EQ(named(SceneNames::kMainConfiguration).size(), 1u);

    // Up to here the main window is open; the click goes through the installed button and closes
    // the scene that contains the history screen.
    QTest::mouseClick(static_cast<QToolButton*>(items[0].data()), Qt::LeftButton);
    drain();
    EXPECT_TRUE(named(SceneNames::kMainConfiguration).empty());
}

namespace {

// Adds a log capture to the window fixture, for behaviour that shows mainly in the log.
class SceneStart : public Scenes {
protected:
    // The capture joins after the base set-up and leaves before the base teardown, so the lines of
    // opening and closing the fixture are not counted.
    void SetUp() override {
        Scenes::SetUp();
        qvlogging::LoggerProvider::shared()->add(capture);
    }
    void TearDown() override {
        qvlogging::LoggerProvider::shared()->remove(capture);
        Scenes::TearDown();
    }
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
};

// Keeps a copy of each event in order of arrival, so a test can check both the number and the
// contents.
struct RecordingTracker final : framework::EventTrackerExecuter {
    std::vector<framework::CodableEvent> events;
    void trackEvent(const framework::CodableEvent& event) override { events.push_back(event); }
};

// What the start brought reaches the main window with its connection: the
// click on a notification (handled there), the launching application, a
// hand-over type and the shortcut, each with its line.
TEST_F(SceneStart, TheMainWindowTakesWhatTheStartBrought) {
    int callScenes = 0;
    app::QVRUserNotificationManager::Environment env;
    // The call window is replaced by a counter: the test asks whether the click leads there, not
    // what the window looks like.
    env.openCallScene = [&callScenes] { ++callScenes; };
    const apptest::OwnNotificationManager notifications(env);
    uikit::ConnectionOptions start;
    platform::UserNotificationResponse click;
    // The default action is a click on the notification itself, as opposed to one of its buttons.
    click.actionIdentifier = platform::UserNotificationCenter::kDefaultActionIdentifier;
    click.notification.requestIdentifier = "INCOMINGCALL_1";
    click.notification.content.categoryIdentifier = "kAcceptableCallNotificationCategory";
    start.notificationResponse = click;
    start.sourceApplication = "org.example.Browser";
    start.handoffUserActivityType = "callWindow";
    start.shortcutItem = "gotoVerlauf";
    // All four pieces travel in one connection request. The hand-over type "callWindow" does not
    // change the window chosen: the session that comes up is the main one.
    uikit::SceneApplication::shared().requestSceneSessionConnection(start);
    drain();
    ASSERT_EQ(named(SceneNames::kMainConfiguration).size(), 1u);
    // The texts are compared as they are logged, odd spelling included, and each must appear
    // exactly once.
    for (const char* line : {"handle notificationResponse", "handle urlCosourceApplicationntexts org.example.Browser",
                             "handle handoffUserActivityType callWindow", "handle shortcutItem gotoVerlauf"})
        EXPECT_EQ(capture->count(line), 1) << line;
    EXPECT_EQ(callScenes, 1) << "the incoming call's click brings the call window";
    // No user activity was put into the options, so its line must be absent; a part that is empty
    // is not reported.
    EXPECT_EQ(capture->count("handle userActivities"), 0);
}

TEST_F(SceneStart, AConversationSceneWithoutSupportForASecondSceneIsReported) {
    auto tracker = std::make_shared<RecordingTracker>();
    framework::EventTracker::setExecutor(tracker);
    // The events queued while no tracker was installed (by whatever ran
    // before in this process) are handed over at once: not this test's.
    tracker->events.clear();
    ASSERT_TRUE(openMain());
    auto& application = uikit::SceneApplication::shared();
    // Set on the shared application object, so it has to be switched back within the test.
    application.setSupportsMultipleScenes(false);
    // A conversation scene that brings no contact.
    uikit::ConnectionOptions empty;
    empty.userActivities.push_back({SceneNames::kChatActivity, {}, std::nullopt});
    app::ChatSceneDelegate chat;
    uikit::SceneSession session("s", uikit::kWindowApplicationRole);
    uikit::WindowScene scene{std::weak_ptr<uikit::SceneSession>()};
    // Connected twice directly, without the scene application. The first call, without support for
    // several scenes, must log and track; the second, with support back on, must add nothing. That
    // is why both counts are 1.
    chat.willConnect(scene, session, {});
    application.setSupportsMultipleScenes(true);
    chat.willConnect(scene, session, {});
    framework::EventTracker::setExecutor(nullptr);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::verbose, "Trying to use a second scene without support"));
    EXPECT_EQ(capture->count("Trying to use a second scene without support"), 1);
    // Collects the names of the events for the failure message, so a wrong count shows at once
    // what was tracked.
    std::string tracked;
    for (const auto& event : tracker->events) tracked += event.rawValue + " ";
    ASSERT_EQ(tracker->events.size(), 1u) << tracked;
    EXPECT_EQ(tracker->events[0].rawValue, "unsupportedSceneInSceneDelegate_ERROR");
    EXPECT_TRUE(tracker->events[0].metaData.empty());
    EXPECT_EQ(tracker->events[0].flag, framework::EventTrackerFlag::no);
}

// A notification server that refuses the program: the alert shows once
// however often the permission is checked, and "don't ask again" keeps it
// away.
TEST_F(SceneStart, ARefusingNotificationServerShowsThePermissionAlertOnce) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto server = testsupport::NotificationServer::start(**bus, {.refuse = true});
    ASSERT_TRUE(server) << server.error();
    // Talks to the private bus started above and not to the session's own, so the refusal is
    // certain on any machine.
    platform::UserNotificationCenter center(platform::UserNotificationCenter::Options{.busAddress = (*bus)->address()});
    auto& defaults = framework::SharedDefaults::shared();
    // One of the two settings is enough for notifications to count as wanted. With the other off,
    // the button has a single switch to clear, and the outcome can be read from it.
    defaults.enableNotificationsForMissedCalls.setWrappedValue(true);
    defaults.sendCallNotification.setWrappedValue(false);
    int settingsOpened = 0;
    app::QVRUserNotificationManager::Environment env;
    env.center = &center;
    env.authorizationStatus = [&center] { return app::notificationAuthorization(center.permission()); };
    env.callNotificationsWanted = [&defaults] {
        return defaults.enableNotificationsForMissedCalls.wrappedValue() || defaults.sendCallNotification.wrappedValue();
    };
    env.showAlertAuthorizationDenied = [&settingsOpened] {
        app::presentNotificationPermissionAlert(app::AlertManager::shared(), [&settingsOpened] { ++settingsOpened; });
    };
    auto manager = std::make_shared<app::QVRUserNotificationManager>(env);
    auto main = openMain();
    ASSERT_TRUE(main);
    QWidget* window = main->scene()->window();
    // Checked twice before the queue is drained, so the second check runs before the first alert
    // has been answered.
    manager->checkAuthorizationAndRegisterNotifications({});
    manager->checkAuthorizationAndRegisterNotifications({});
    drain();
    auto* alert = app::AlertManager::visibleAlert(window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString(), framework::L10n::missingPermissionsForNotifications());
    int shown = 0;
    // Counts the visible boxes directly, since `visibleAlert` returns one box and would not reveal
    // a second on top of it.
    for (auto* box : window->findChildren<QMessageBox*>()) shown += box->isVisible();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(alert->buttons().size(), 3);
    QPushButton* settings = nullptr;
    QPushButton* never = nullptr;
    // The buttons are found by their titles, so the test does not depend on their order.
    for (auto* button : alert->buttons()) {
        if (button->text().toStdString() == framework::L10n::actionSettings()) settings = qobject_cast<QPushButton*>(button);
        if (button->text().toStdString() == framework::L10n::dontAskAgainToggle()) never = qobject_cast<QPushButton*>(button);
    }
    ASSERT_TRUE(settings && never);
    QTest::mouseClick(never, Qt::LeftButton);
    drain();
    // "Don't ask again" works through the settings: with both off, notifications are no longer
    // wanted, and the third check below has no reason to show the alert.
    EXPECT_FALSE(defaults.enableNotificationsForMissedCalls.wrappedValue());
    EXPECT_FALSE(defaults.sendCallNotification.wrappedValue());
    // The answered box is really deleted first, so the last look at the window cannot find the old
    // alert.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    manager->checkAuthorizationAndRegisterNotifications({});
    drain();
    EXPECT_FALSE(app::AlertManager::visibleAlert(window)) << "not asked again";
    EXPECT_EQ(settingsOpened, 0);
}

}  // namespace
