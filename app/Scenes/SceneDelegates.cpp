/*
 * Builds and looks after the program's five kinds of window, with one delegate class for each.
 * installSceneManifest() registers a factory per configuration name; a delegate's willConnect()
 * then creates the widgets and sets the size limits, for a conversation only after its contact has
 * been looked up. The main, settings and chat delegates also tell AlertManager which window alerts
 * belong on. Much of the work is queued for later, and since a window can close in between, such
 * steps look up their session or widget again before touching it.
 */
#include "app/Scenes/SceneDelegates.h"
#include "app/WalkThrough/WalkThroughManager.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QActionGroup>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/CallToSwitchTo.h"
#include "app/Scenes/AlertManager.h"
#include "app/Scenes/SceneConfigurations.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Service/LogoutService.h"
#include "app/Service/MacPluginService.h"
#include "app/Shell/MainMenu.h"
#include "app/Scenes/ProgramCallRequests.h"
#include "app/ViewController/Anruf/QtView/Mac/MacCurrentCallView.h"
#include "app/ViewController/CallPresenterViewController.h"
#include "app/ViewController/ModalActivityIndicatorViewController.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/Views/CallButtonTitles.h"
#include "uikit/ThemeConversion.h"
#include "app/ViewController/ContactUserActivity.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Settings/View/SettingsRootViewController.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/ViewController/iPad-Trial/View/MainViewController.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "framework/Contacts/Contact.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

qvlogging::Logger& sceneLog() { return *qvlogging::LoggerProvider::shared(); }

constexpr int kSceneUnboundedSize = 9000;

// Secondary windows open at a bounded size and may grow freely 0.1 s later.
void sceneReleaseMaximumLater(uikit::WindowScene& scene) {
    // The session is captured, not the scene: the scene may be gone after the delay, and
    // session->scene() then returns null.
    auto session = scene.session();
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(100), [session] {
        if (session && session->scene()) session->scene()->setMaximumSize({kSceneUnboundedSize, kSceneUnboundedSize});
    });
}

void sceneDestroyOwnSession(uikit::WindowScene& scene) {
    if (auto session = scene.session()) uikit::SceneApplication::shared().requestSceneSessionDestruction(session);
}

// A waiting screen over the main view controller for one notification's handling.
QVRUserNotificationManager::ActivityIndicatorPresenter activityIndicatorPresenter(MainViewController* content) {
    QPointer<MainViewController> presenter(content);
    return [presenter]() -> std::function<void()> {
        // The content may have been destroyed since this presenter was handed out. The result is
        // then an empty function, which a caller has to test before calling.
        if (!presenter) return {};
        auto* indicator = new ModalActivityIndicatorViewController;
        ModalActivityIndicatorViewController::present(*presenter, indicator);
        return ModalActivityIndicatorViewController::dismissIfAlive(indicator);
    };
}

}  // namespace

CatalystAppState& CatalystAppState::shared() {
    static CatalystAppState* state = new CatalystAppState;
    return *state;
}


// --- main window ------------------------------------------------------------

SceneDelegate::SceneDelegate(Clock clock) : clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

// Two columns need 480 + 350 = 830, any other count 480 + 200 = 680.
int SceneDelegate::minimumWidth(int columns) { return columns == 2 ? 480 + 350 : 480 + 200; }

void SceneDelegate::willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                                const uikit::ConnectionOptions& options) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both notifications concern the application as a whole, not this one window; they drive
    // CatalystAppState's isForground through onHold() and onResume().
    tokens_.push_back(center.addObserver("NSApplicationDidResignActiveNotification", [this](const auto&) { onHold(); }));
    tokens_.push_back(center.addObserver("NSApplicationDidBecomeActiveNotification", [this](const auto&) { onResume(); }));
    sceneLog().info("connectionOptions: " + std::to_string(options.userActivities.size()) + " activities");

    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(QStringLiteral("Calvoria"));
    // window_ has to be set before showWalkThrough() and the start's requests further down, which
    // all rely on it; the same goes for mainViewcontroller_.
    window_ = scene.makeWindow(window);
    if (auto* plugin = MacPluginService::shared().loadPlugin()) {
        plugin->appKit().configureMainWindowForSceneIdentifier(session.persistentIdentifier());
    }
    auto* content = new MainViewController;
    mainViewcontroller_ = content;
    // The call presenter is the window's root around the main content.
    auto* root = new CallPresenterViewController(content, {}, window);
    root->setObjectName(QStringLiteral("RootSplitController"));
    window->setCentralWidget(root);
    // A tapped notification opens its conversation through this window's
    // coordinator (the manager exists once the launch made it).
    if (auto notifications = QVRUserNotificationManager::existing()) {
        // Held weakly because the notification manager can outlive this window. A strong pointer
        // would keep the coordinator alive after the window closed; this way a late tap does
        // nothing.
        std::weak_ptr<NavigationCoordinator> coordinator = content->navigationCoordinator();
        notifications->setNavigationCoordinator([coordinator](std::shared_ptr<PersonalTimeline> timeline) {
            if (auto target = coordinator.lock())
                target->showDetail(FilterablePersonalTimeline::cached(timeline), SceneCoordinator::reuseExisting, false,
                                   nullptr);
        });
        notifications->setActivityIndicatorPresenter(activityIndicatorPresenter(content));
    }
    MainMenu::build(*window->menuBar());

    scene.setMinimumSize({840, kMinimumHeight});
    std::weak_ptr<uikit::SceneSession> weakSession = scene.session();
    tokens_.push_back(framework::SharedDefaults::shared().numberOfKurzwahlColumns.publisher().subscribe(
        [weakSession](framework::KurzwahlColumnSetting columns) {
            // The new width is applied in a later turn of the main queue, when the window may
            // already be closed. That is why the session is held weakly and its scene is checked
            // again.
            platform::MainQueue::async([weakSession, columns] {
                auto open = weakSession.lock();
                if (!open || !open->scene()) return;
                open->scene()->setMinimumSize({minimumWidth(static_cast<int>(columns)), kMinimumHeight});
            });
        }));
    window->resize(1000, 760);
    window->show();
    // Set before the walkthrough and the start's requests, so an alert they raise finds a window:
    // AlertManager drops alerts when it has none.
    AlertManager::shared().mainSceneWindowSceneWindow = window;
    showWalkThrough();
    for (const auto& activity : options.userActivities) {
        sceneLog().info("handle userActivities");
        // Without an installed CallRequests the activity is passed over. Each request gets its own
        // WidgetCallRequestWindow, which keeps only a guarded pointer to the window.
        if (auto requests = callRequests())
            requests->handleUserActivie(activity, std::make_shared<WidgetCallRequestWindow>(window_));
    }
    if (options.notificationResponse) {
        sceneLog().info("handle notificationResponse");
        if (auto notifications = QVRUserNotificationManager::existing())
            notifications->handleNotification(options.notificationResponse->notification,
                                              activityIndicatorPresenter(content));
    }
    if (!options.urlContexts.empty()) {
        sceneLog().info("handle urlContexts");
        openURLContexts(options.urlContexts);
    }
    // The start's application, a hand-over from another device and the
    // shortcut are only told: the launch hands a shortcut on by itself.
    if (options.sourceApplication)
        sceneLog().info("handle urlCosourceApplicationntexts " + *options.sourceApplication);
    if (options.handoffUserActivityType)
        sceneLog().info("handle handoffUserActivityType " + *options.handoffUserActivityType);
    if (options.shortcutItem) sceneLog().info("handle shortcutItem " + *options.shortcutItem);
    if (!options.userActivities.empty()) sceneLog().info("handle userActivities");
    // After a logout the window shows the walkthrough again (its welcome
    // card), however recently the walkthrough was last started.
    auto flag = logoutFlag ? *logoutFlag : LogoutService::shared().didLogoutPublisher();
    tokens_.push_back(flag.receiveOnMain().subscribe([this](bool loggedOut) {
        // Calls startWalkthrough directly, past the interval check in showWalkThrough(), and
        // leaves lastWalkthroughShowing_ as it is. The window and its content are tested because
        // the flag may fire after they are gone.
        if (loggedOut && window_ && mainViewcontroller_ && startWalkthrough) startWalkthrough(mainViewcontroller_);
    }));
}

// One instance for all main windows, kept in a function static. The reference lets the program
// assign it; until then it is null and callers have to test it.
std::shared_ptr<CallRequests>& SceneDelegate::callRequests() {
    static std::shared_ptr<CallRequests> requests;
    return requests;
}

void SceneDelegate::continueUserActivity(uikit::WindowScene&, const uikit::UserActivity& activity) {
    if (auto requests = callRequests())
        requests->handleUserActivie(activity, std::make_shared<WidgetCallRequestWindow>(window_));
}

void SceneDelegate::openURLContexts(const std::vector<std::string>& urls) {
    if (auto requests = callRequests()) {
        requests->openURLContexts(urls, std::make_shared<WidgetCallRequestWindow>(window_));
    } else {
        sceneLog().error("No call handling for " + std::to_string(urls.size()) + " call links");
    }
}

// Runs on each activation of the window, so it is the interval check in showWalkThrough() that
// keeps the walkthrough from starting again at every switch back.
void SceneDelegate::didBecomeActive(uikit::WindowScene&) {
    sceneLog().infoLC(".");
    showWalkThrough();
}

void SceneDelegate::didDisconnect(uikit::WindowScene&) {
    sceneLog().infoLC(".");
    if (onMainWindowClosed) onMainWindowClosed();
}

void SceneDelegate::onHold() {
    CatalystAppState::shared().isForground.send(false);
    sceneLog().info("NOWNOW: Hold");
}

void SceneDelegate::onResume() {
    CatalystAppState::shared().isForground.send(true);
    sceneLog().info("NOWNOW: Resume");
}

// Starts the walkthrough if the last start lies further back than kWalkthroughInterval. True means
// it was due, even when startWalkthrough is empty and nothing could be started.
bool SceneDelegate::showWalkThrough() {
    if (!window_ || !mainViewcontroller_) {
        sceneLog().assertLog("Missing Root ViewController");
        return false;
    }
    const auto now = clock_();
    // The difference is last minus now and so counts backwards: a start 10 seconds ago gives -10,
    // and only a value below the negative interval passes. -1e9, more than 31 years back, stands
    // for not shown yet.
    const double since = lastWalkthroughShowing_
                             ? std::chrono::duration<double>(*lastWalkthroughShowing_ - now).count()
                             : -1e9;
    sceneLog().info(std::to_string(since));
    if (since < -static_cast<double>(kWalkthroughInterval.count())) {
        // The time is noted before the start, so an activation that arrives while the walkthrough
        // is opening finds a fresh time and does not start a second one.
        lastWalkthroughShowing_ = now;
        sceneLog().info("Initiate showWalkThrough");
        if (startWalkthrough) startWalkthrough(mainViewcontroller_);
        return true;
    }
    sceneLog().info("Do Not show Walktrough now");
    return false;
}

// --- call window --------------------------------------------------------------

std::function<bool()>& CallSceneDelegate::hasPrimaryCall() {
    static std::function<bool()> probe;
    return probe;
}

std::function<std::string()>& CallSceneDelegate::remoteParty() {
    static std::function<std::string()> probe;
    return probe;
}

// Aims at the top right corner of the main window, or of the screen without one, 8 pixels inside,
// then pulls the result back onto the screen. For a 300 x 200 window on a 1920 x 1080 screen at
// 0,0 without a main window, right() is 1919, so x = 1919 - 300 - 8 = 1611 and y = 0 + 8 = 8.
QPoint CallSceneDelegate::placement(QSize size, const QRect& screen, const std::optional<QRect>& mainWindow) {
    constexpr int kGap = 8;
    QPoint at = mainWindow ? QPoint(mainWindow->right() - size.width() - kGap, mainWindow->top() + kGap)
                           : QPoint(screen.right() - size.width() - kGap, screen.top() + kGap);
    // right() is the last column inside the screen, hence the + 1: a width of 300 on 1920 allows x
    // up to 1620. For a window wider than the screen that bound would fall below screen.left(),
    // which std::clamp does not permit; the inner max prevents it and the window starts at the
    // left edge. The next line does the same for the height.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}

void CallSceneDelegate::willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                                    const uikit::ConnectionOptions&) {
    if (!hasPrimaryCall() || !hasPrimaryCall()()) {
        sceneLog().error("Should not show CallSCene.");
        sceneDestroyOwnSession(scene);
    }
    auto* window = scene.makeWindow();
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(3, 3, 3, 3);
    // The call window's panel: wide answer buttons, titled 44-point buttons.
    auto* view = new MacCurrentCallView(CallHandlingViewModel::shared(), KeyPadViewModel::shared(), false);
    framework::callViewIncludeTitles(view, true);
    framework::setInCallActionButtonSize(view, QSizeF(44, 44));
    view->setFont(uikit::toQFont(framework::Font::preferred(framework::TextStyle::title1)));
    // The size is measured right after this, so titles, button size and font have to be in place
    // by now.
    view->refresh();
    // Measured from the fonts the panel shows, never smaller than the
    // window's usual size.
    const QSize content = view->sizeHint().expandedTo({kContentWidth, kContentHeight});
    // The window exceeds its content by a fixed margin, the difference between the two usual
    // sizes. A panel 30 pixels taller than usual therefore makes the window 30 pixels taller too.
    const QSize size = content + QSize(kWidth - kContentWidth, kHeight - kContentHeight);
    view->setFixedSize(content);
    layout->addWidget(view);
    // Equal minimum and maximum keep the user from resizing the call window.
    scene.setMinimumSize(size);
    scene.setMaximumSize(size);
    if (auto* plugin = MacPluginService::shared().loadPlugin()) {
        plugin->appKit().configureCallWindowForSceneIdentifier(session.persistentIdentifier());
    }
    // Titled with the caller, not the program: a window list tells calls
    // apart from the main window.
    QPointer<QWidget> titled = window;
    // The generic parameter list lets one lambda serve both publishers, whatever value they send,
    // as well as the plain call below. The caller is asked for only in the queued step, which also
    // tests whether the window still exists.
    const auto retitle = [titled](auto&&...) {
        platform::MainQueue::async([titled] {
            const std::string party = remoteParty() ? remoteParty()() : std::string();
            if (titled) titled->setWindowTitle(QString::fromStdString(party.empty() ? "Calvoria" : party));
        });
    };
    retitle();
    tokens_.push_back(CallHandlingViewModel::shared()->primaryCallId.subscribe(retitle));
    tokens_.push_back(CallHandlingViewModel::shared()->state.subscribe(retitle));
    // Shown before it is placed, because frameGeometry() can include the title bar and borders
    // only once the window has been given a frame.
    window->show();
    // Placed by the program, frame and all: a window manager puts a new
    // window anywhere, also partly off the screen.
    QWidget* main = AlertManager::shared().mainSceneWindowSceneWindow;
    QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        std::optional<QRect> mainFrame;
        // A hidden main window still decides which screen is used, but its position does not
        // count; placement() then takes the corner of the screen.
        if (main && main->isVisible()) mainFrame = main->frameGeometry();
        window->move(placement(window->frameGeometry().size(), screen->availableGeometry(), mainFrame));
    }
    std::weak_ptr<uikit::SceneSession> weakSession = scene.session();
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(10), [weakSession, size] {
        // The call may end within these 10 milliseconds and its window close with it, so the
        // session is looked up anew.
        auto open = weakSession.lock();
        if (!open || !open->scene()) return;
        if (auto* plugin = MacPluginService::shared().plugin()) plugin->appKit().moveCallWindow();
        open->scene()->setMaximumSize(size);
    });
}

// --- popover window ---------------------------------------------------------

void CustomPopOverSceneDelegate::willConnect(uikit::WindowScene& scene, uikit::SceneSession&,
                                             const uikit::ConnectionOptions& options) {
    sceneLog().info("connectionOptions: " + std::to_string(options.userActivities.size()) + " activities");
    // Stays null when there is no activity, no key, a value of another type or no parked entry for
    // the UUID. In each case the session is closed before a window is made.
    QWidget* content = nullptr;
    if (!options.userActivities.empty()) {
        const auto& info = options.userActivities.front().userInfo;
        auto found = info.find(SceneNames::kCustomPopoverInfoKey);
        if (found != info.end()) {
            // The pointer form of any_cast gives null for a value of another type, where the
            // reference form would throw.
            if (const auto* uuid = std::any_cast<QUuid>(&found->second)) {
                auto& pending = SceneCoordinator::pendingPopovers();
                auto entry = pending.find(uuid->toString(QUuid::WithoutBraces).toStdString());
                if (entry != pending.end()) {
                    content = entry->second.viewController;
                    // Removed as soon as it is taken, so a parked widget can end up in one window
                    // only. Another session with the same UUID finds nothing and closes itself.
                    pending.erase(entry);
                }
            }
        }
    }
    if (!content) {
        sceneDestroyOwnSession(scene);
        return;
    }
    auto* window = scene.makeWindow();
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the window, which from here on deletes it.
    layout->addWidget(content);
    scene.setTitle(content->windowTitle());
    window->show();
    std::weak_ptr<uikit::SceneSession> weakSession = scene.session();
    QPointer<QWidget> shown = content;
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(100), [weakSession, shown] {
        auto open = weakSession.lock();
        if (!open || !open->scene() || !shown) return;
        // A widget without a size hint reports -1 x -1, which expandedTo() raises to 0 x 0. Only
        // the height is capped afterwards; the width is taken as it comes.
        QSize size = shown->sizeHint().expandedTo({0, 0});
        size.setHeight(std::min(size.height(), kMaximumOpeningHeight));
        // An equal minimum and maximum hold the window at the content's size for the moment. The
        // nested step raises the maximum again but leaves the minimum, so the user can enlarge the
        // window yet not shrink it below this size.
        open->scene()->setMinimumSize(size);
        open->scene()->setMaximumSize(size);
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(10), [weakSession] {
            auto again = weakSession.lock();
            if (!again || !again->scene()) return;
            again->scene()->setMaximumSize({400, 400});
            again->scene()->setMaximumSize({kSceneUnboundedSize, kSceneUnboundedSize});
        });
    });
}

// --- settings window ----------------------------------------------------------

std::vector<SettingsSceneDelegate::Pane> SettingsSceneDelegate::panes() {
    using framework::L10n;
    // The first text is the key that showSetting() matches and the action's object name, the
    // second goes to makeSettingsPage(), and the third is what the user reads. The toolbar shows
    // the panes in this order.
    return {{"settings.account", "UserDataViewController", L10n::settingsAccount()},
            {"settings.audio", "SettingsAudioTableViewController", L10n::settingsAudio()},
            {"settigns.general", "SettingsGeneralViewController", L10n::menuGeneral()},
            {"settings.telefony", "SettingsTelefonieViewController", L10n::telephony()},
            {"settings.notifications", "SettingsNotificationViewController", L10n::settingsNotification()},
            {"settigns.messaging", "SettingsMessagingTableViewController", L10n::menuMessaging()},
            {"settings.updates", "SettingsUpdateViewController", L10n::macUpdateSettings()},
            {"settigns.information", "SettingsInfoTableViewController", L10n::menuInfo()}};
}

void SettingsSceneDelegate::willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                                        const uikit::ConnectionOptions&) {
    // A plain pointer, which didDisconnect() resets; showSetting() does nothing while it is null.
    scene_ = &scene;
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window_ = scene.makeWindow(window);
    toolbar_ = new QToolBar(QStringLiteral("Preferences"), window);
    toolbar_->setObjectName(QStringLiteral("Preferences"));
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // An action group is exclusive by default, so choosing one pane unchecks the button of the
    // previous one.
    auto* group = new QActionGroup(toolbar_);
    for (const auto& pane : panes()) {
        auto* action = toolbar_->addAction(QString::fromStdString(pane.title));
        action->setObjectName(QString::fromLatin1(pane.identifier));
        action->setToolTip(QString::fromStdString(pane.title));
        action->setCheckable(true);
        action->setChecked(std::string(pane.identifier) == "settings.account");
        group->addAction(action);
        const std::string identifier = pane.identifier;
        // With window as the context object the connection ends when the window is destroyed. The
        // identifier is captured as a copy because pane lasts only for one pass of the loop.
        QObject::connect(action, &QAction::triggered, window, [this, identifier] { showSetting(identifier); });
    }
    window->addToolBar(Qt::TopToolBarArea, toolbar_);
    scene.setMinimumSize({600, 500});
    scene.setMaximumSize({700, 500});
    // Set here as well as in didBecomeActive(), so an alert raised before the first activation
    // already goes to this window.
    AlertManager::shared().lastusedWindowSceneWindow = window;
    // Needs window_ and scene_ from above. The checked button was chosen separately in the loop,
    // so both places have to name the same pane.
    showSetting("settings.account");
    if (auto* plugin = MacPluginService::shared().loadPlugin()) {
        plugin->appKit().configurePreferencesWindowForSceneIdentifier(session.persistentIdentifier());
    }
    window->show();
    sceneReleaseMaximumLater(scene);
}

void SettingsSceneDelegate::showSetting(const std::string& identifier) {
    auto* window = qobject_cast<QMainWindow*>(window_.data());
    if (!window || !scene_) return;
    sceneLog().info("scenewill " + identifier);
    for (const auto& pane : panes()) {
        // An identifier that matches no pane leaves the current page and title as they are.
        if (identifier != pane.identifier) continue;
        // A fresh screen each time; the previous one goes.
        window->setCentralWidget(makeSettingsPage(pane.screen));
        scene_->setTitle(QString::fromStdString(pane.title));
        return;
    }
}

void SettingsSceneDelegate::didBecomeActive(uikit::WindowScene&) {
    sceneLog().infoLC(".");
    if (window_) AlertManager::shared().lastusedWindowSceneWindow = window_.data();
}

void SettingsSceneDelegate::willResignActive(uikit::WindowScene&) {
    sceneLog().infoLC(".");
    // Clears the entry only if it is still this window's own: another window may have become
    // active and registered itself first, and must not lose its place.
    if (AlertManager::shared().lastusedWindowSceneWindow == window_) AlertManager::shared().lastusedWindowSceneWindow = nullptr;
}

void SettingsSceneDelegate::didDisconnect(uikit::WindowScene& scene) {
    // Repeats the cleanup in case the window closes without having resigned first; otherwise the
    // alert target could still name the window that is closing.
    willResignActive(scene);
    scene_ = nullptr;
}

// --- conversation window ------------------------------------------------------

ChatSceneDelegate::ContactLookup& ChatSceneDelegate::contactLookup() {
    static ContactLookup lookup;
    return lookup;
}

void ChatSceneDelegate::willConnect(uikit::WindowScene& scene, uikit::SceneSession& session,
                                    const uikit::ConnectionOptions& options) {
    if (options.userActivities.empty()) {
        // A second main window that configurationForConnecting() turned into a chat session
        // arrives here without an activity and is closed before it has any widgets.
        if (session.configuration().name == SceneNames::kChatConfiguration) sceneDestroyOwnSession(scene);
        if (!uikit::SceneApplication::shared().supportsMultipleScenes()) {
            sceneLog().verbose("Trying to use a second scene without support",
                               qvlogging::LogSource("scene(_:willConnectTo:options:)", "ChatSceneDelegate", __LINE__));
            framework::EventTracker::trackEvent(framework::EventTrackerEvent::unsupportedSceneInSceneDelegate, {},
                                                framework::EventTrackerFlag::no);
        }
        return;
    }
    const auto& activity = options.userActivities.front();
    auto found = activity.userInfo.find(SceneNames::kContactIdentifierKey);
    // A missing key and a value that is not a std::string both end as null.
    const auto* text = found == activity.userInfo.end() ? nullptr : std::any_cast<std::string>(&found->second);
    if (!text) return;  // stays open and empty
    // The activity's own target identifier wins over the text in userInfo. The text is required
    // all the same, since without it the function has already returned.
    contactIdentifier_ = activity.targetContentIdentifier.value_or(*text);

    // The delegate may be destroyed before the contact arrives, and the late answer is then
    // ignored. shared_from_this() requires a delegate owned by a shared_ptr, which the factory in
    // installSceneManifest() provides.
    std::weak_ptr<ChatSceneDelegate> weakSelf = shared_from_this();
    auto openSession = scene.session();
    auto delivered = [weakSelf, openSession](std::shared_ptr<PersonalTimeline> timeline) {
        // The answer may come on another thread, whereas handleWillConnect() creates widgets and
        // so has to run on the main thread.
        platform::MainQueue::async([weakSelf, openSession, timeline] {
            if (auto self = weakSelf.lock()) self->handleWillConnect(openSession, timeline);
        });
    };
    // A function set in contactLookup() replaces the contact service. It receives the same
    // callback and reports a contact it cannot find as a null timeline.
    if (contactLookup()) {
        contactLookup()(contactIdentifier_, std::move(delivered));
        return;
    }
    framework::ContactMappingService::shared().fetchContactAsync(
        contactIdentifier_, {},
        [delivered](std::shared_ptr<framework::Contact> contact, std::optional<framework::ContactMappingServiceError>) {
            auto service = QVServiceManager::sharedInstance();
            // A missing contact and a missing service are treated alike: the null timeline makes
            // handleWillConnect() show "Contact not found".
            if (!contact || !service) return delivered(nullptr);
            delivered(service->timelines().personalTimeline(contact));
        });
}

// Second half of willConnect(), run once the lookup has answered. The window is created only here,
// so a session that lost its scene while waiting does not get one.
void ChatSceneDelegate::handleWillConnect(const std::shared_ptr<uikit::SceneSession>& session,
                                          const std::shared_ptr<PersonalTimeline>& timeline) {
    auto* scene = session ? session->scene() : nullptr;
    if (!scene) return;
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("ChatWindow"));
    window_ = scene->makeWindow(window);
    if (!timeline || !timeline->contact()) {
        const std::string description = "Contact not found";
        sceneLog().error("Failed Loading Remote Search Contacts: " + description);
        // An empty page, so that the error box has a window to stand on.
        window->setCentralWidget(new QWidget);
        window->show();
        std::weak_ptr<uikit::SceneSession> weakSession = session;
        auto* box = new QMessageBox(window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setText(QString::fromStdString(description));
        auto* ok = box->addButton(QString::fromStdString(framework::L10n::ok()), QMessageBox::AcceptRole);
        // OK closes the whole session and not just the box. The weak pointer keeps the open box
        // from holding the session alive by itself.
        QObject::connect(ok, &QPushButton::clicked, box, [weakSession] {
            if (auto open = weakSession.lock()) uikit::SceneApplication::shared().requestSceneSessionDestruction(open);
        });
        box->show();
        return;
    }
    // The conversation in a navigation controller of its own, so its screens
    // push there and its bar follows the theme.
    const std::string name = timeline->contact()->displayName();
    auto* conversation = makePersonalTimelineViewController(FilterablePersonalTimeline::cached(timeline));
    window->setCentralWidget(new QVNavigationController(conversation));
    scene->setTitle(QString::fromStdString(name));
    scene->setMinimumSize({500, 500});
    scene->setMaximumSize({700, 500});
    // Done only for a conversation that was found; the error window above becomes the alert target
    // when didBecomeActive() runs for it.
    AlertManager::shared().lastusedWindowSceneWindow = window;
    window->show();
    sceneReleaseMaximumLater(*scene);
}

void ChatSceneDelegate::didBecomeActive(uikit::WindowScene&) {
    sceneLog().infoLC(".");
    // window_ is still null while the contact is being looked up; an activation in that time
    // leaves the alert target unchanged.
    if (window_) AlertManager::shared().lastusedWindowSceneWindow = window_.data();
}

void ChatSceneDelegate::willResignActive(uikit::WindowScene&) {
    sceneLog().infoLC(".");
    if (AlertManager::shared().lastusedWindowSceneWindow == window_) AlertManager::shared().lastusedWindowSceneWindow = nullptr;
}

void ChatSceneDelegate::didDisconnect(uikit::WindowScene& scene) { willResignActive(scene); }

// --- manifest -------------------------------------------------------------------

void installSceneManifest(std::function<void()> onMainWindowClosed) {
    // Both probes are filled only while empty, so a program that sets its own has to do so before
    // this call, and they then stay in force.
    if (!CallSceneDelegate::hasPrimaryCall())
        CallSceneDelegate::hasPrimaryCall() = [] { return CallHandlingViewModel::shared()->primaryCall() != nullptr; };
    if (!CallSceneDelegate::remoteParty())
        CallSceneDelegate::remoteParty() = [] {
            const auto primary = CallHandlingViewModel::shared()->primaryCall();
            return primary ? callToSwitchToTitle(*primary) : std::string();
        };
    auto& application = uikit::SceneApplication::shared();
    application.setConfigurationCallback([](const uikit::SceneSession& session, const uikit::ConnectionOptions& options) {
        // The open sessions are read when a session connects, not when the manifest is installed,
        // so the rule against a second main window sees the current state.
        return configurationForConnecting(session, options, uikit::SceneApplication::shared().openSessions(),
                                          [](bool error, const std::string& text) {
                                              if (error) sceneLog().error(text);
                                              else sceneLog().info(text);
                                          });
    });
    // Each run of the factory makes a new delegate, so the time of the last walkthrough starts
    // empty with it. Both handlers are set before the delegate is returned, because willConnect()
    // already calls showWalkThrough().
    application.registerDelegate(SceneNames::kMainConfiguration, [onMainWindowClosed] {
        auto delegate = std::make_shared<SceneDelegate>();
        delegate->onMainWindowClosed = onMainWindowClosed;
        delegate->startWalkthrough = [](QWidget* root) { WalkThroughManager::showWalkThrough(root); };
        return delegate;
    });
    application.registerDelegate(SceneNames::kCallWindow, [] { return std::make_shared<CallSceneDelegate>(); });
    application.registerDelegate(SceneNames::kCustomPopover, [] { return std::make_shared<CustomPopOverSceneDelegate>(); });
    application.registerDelegate(SceneNames::kSettingsConfiguration, [] { return std::make_shared<SettingsSceneDelegate>(); });
    application.registerDelegate(SceneNames::kChatConfiguration, [] { return std::make_shared<ChatSceneDelegate>(); });
}

}  // namespace app
