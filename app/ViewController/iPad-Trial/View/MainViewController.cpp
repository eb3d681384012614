/*
 * Builds the main screen: a tab bar of navigation controllers inside a side menu container, which
 * also holds the call bar and, outside compact width, a grid in its left column. Apart from the
 * keypad, tab screens are made on request and kept in holders. viewDidLoad wires notifications and
 * settings and installs the container; setViewControllers then picks the tabs for the width and
 * the call center setting and runs again when either changes. Notifications act through the main
 * queue under whileWidgetLives guards, so a late one does nothing. shouldSelect judges a tab
 * choice, while shortcuts and named actions lead to the select methods.
 */
#include "app/ViewController/iPad-Trial/View/MainViewController.h"

#include <QPixmap>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QToolButton>
#include <any>
#include <map>

#include "QVLogging/LoggerProvider.h"
#include "app/Scenes/AlertManager.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Service/MacUpdateService.h"
#include "app/ViewController/Settings/View/ReleaseNotesPresenter.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Views/ThemeObserved.h"
#include "app/ViewController/ChatManagmentViewController.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "app/ViewController/Kontakte/View/ContactListTableViewController.h"
#include "app/ViewController/Kurzwahl/View/KurzwahlCollectionViewController.h"
#include "app/ViewController/Queue/View/QueueManagerView.h"
#include "app/ViewController/iPad-Trial/View/SideMenuViewController.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Views/Asset.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/ThemeObservationStore.h"
#include "uikit/ThemeConversion.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

qvlogging::Logger& mainControllerLog() { return *qvlogging::LoggerProvider::shared(); }

QString mainText(const std::string& text) { return QString::fromStdString(text); }

// Fills only the entries the caller left empty, so the functions set here can be called later
// without a check. The history entry is passed on as given.
MainViewController::Services withDefaultServices(MainViewController::Services services) {
    if (!services.openSettingsScene) services.openSettingsScene = [] { SceneCoordinator::openSettingsScene(); };
    if (!services.setDND)
        services.setDND = [](bool enabled) {
            // Without a service manager the request is dropped. The callback takes whatever
            // arguments it gets and ignores them.
            if (auto manager = QVServiceManager::sharedInstance())
                manager->dndPushPanager().setDND(enabled, false, [](auto&&...) {});
        };
    if (!services.timelineBadgeSum) services.timelineBadgeSum = [] { return std::int64_t{0}; };
    if (!services.checkMicrophonePermissionAndRegisterSIP)
        services.checkMicrophonePermissionAndRegisterSIP = [] {
            // AlertManager::shared() is not owned here, so the shared pointer gets a deleter that
            // does nothing; the default one would delete the shared object.
            if (auto manager = QVServiceManager::sharedInstance())
                manager->checkMicrophonePermission(
                    std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {}));
        };
    if (!services.queueRestSource) services.queueRestSource = serviceRestSource();
    if (!services.loadAppCast)
        services.loadAppCast = [] {
            // The service shows a new version's release notes itself, through
            // the program's presenter.
            const MacUpdateService& updates = programUpdateService();
            if (auto info = updates.appCastInfo()) updates.checkForReleaseNotes(*info, false);
        };
    return services;
}

std::optional<int> tagOf(const uikit::ViewController* controller) {
    if (!controller) return std::nullopt;
    return controller->tabBarItem().tag;
}

}  // namespace

// The queue tab's tag is not among the cases, so it has no MainTab and shouldSelect lets it
// through before the history handling.
std::optional<MainTab> MainTabTag::kind(int tag) {
    switch (tag) {
        case verlauf: return MainTab::verlauf;
        case kontakte: return MainTab::kontakte;
        case keypad: return MainTab::keypad;
        case settings: return MainTab::settings;
        case kurzwahl: return MainTab::kurzwahl;
        default: return std::nullopt;
    }
}

std::string mainTabName(MainTab tab) {
    switch (tab) {
        case MainTab::verlauf: return "verlauf";
        case MainTab::kontakte: return "kontakte";
        case MainTab::keypad: return "keypad";
        case MainTab::settings: return "settings";
        case MainTab::kurzwahl: return "kurzwahl";
    }
    return {};
}

MainViewController::MainViewController(QWidget* parent) : MainViewController(Services{}, parent) {}

// Only the keypad is built here; the other screens wait for their accessor. keeper_ is a hidden
// child that serves as first parent of the navigation controllers, so one that is never placed
// elsewhere is still deleted with this controller.
MainViewController::MainViewController(Services services, QWidget* parent)
    : uikit::ViewController(parent), services_(withDefaultServices(std::move(services))), keeper_(new QWidget(this)) {
    setObjectName(QStringLiteral("MainViewController"));
    keeper_->hide();
    auto* keypad = new KeypadViewController;
    keypad->setTitle(mainText(framework::L10n::keyPad()));
    auto* keypadNavigation = new QVNavigationController(keypad, keeper_);
    keypadNavigation->tabBarItem().title = mainText(framework::L10n::keyPad());
    keypadNavigation->tabBarItem().tag = MainTabTag::keypad;
    keyPadController_ = {keypadNavigation, keypad};
}

MainViewController::~MainViewController() = default;

// Answers the navigation controller without building the settings screen: the lambda runs on the
// first load and sets contentViewController only then. The holder is emplaced first because the
// lambda writes into it.
QVNavigationController* MainViewController::settingsNavigation() {
    if (!settingsController_) {
        settingsController_.emplace();
        auto* navigation = QVNavigationController::withRootMadeOnFirstShow(
            [this] {
                auto* content = new SettingsRootViewController;
                settingsController_->contentViewController = content;
                return content;
            },
            keeper_);
        navigation->tabBarItem().title = mainText(framework::L10n::actionSettings());
        navigation->tabBarItem().tag = MainTabTag::settings;
        settingsController_->navigationViewController = navigation;
    }
    return settingsController_->navigationViewController;
}

// Forces the first load, so that both members of the returned holder are set.
const NavigationViewControllerHolderOf<SettingsRootViewController>& MainViewController::settingsController() {
    settingsNavigation()->loadViewIfNeeded();
    return *settingsController_;
}

// Makes a new pair on each call. The compact tab and the left column need one each, since a widget
// has only one parent; kurzwahlController and kurzwahlControllerSide each keep their own.
NavigationViewControllerHolderOf<KurzwahlCollectionViewController> MainViewController::makeKurzwahlHolder() {
    auto* grid = new KurzwahlCollectionViewController(KurzwahlListViewModel::make(navigationCoordinator_));
    auto* navigation = new QVNavigationController(grid, keeper_);
    navigation->tabBarItem().title = mainText(framework::L10n::kurzwahl());
    navigation->tabBarItem().tag = MainTabTag::kurzwahl;
    return {navigation, grid};
}

const NavigationViewControllerHolderOf<KurzwahlCollectionViewController>& MainViewController::kurzwahlController() {
    if (!kurzwahlController_) kurzwahlController_ = makeKurzwahlHolder();
    return *kurzwahlController_;
}

const NavigationViewControllerHolderOf<KurzwahlCollectionViewController>&
MainViewController::kurzwahlControllerSide() {
    if (!kurzwahlControllerSide_) kurzwahlControllerSide_ = makeKurzwahlHolder();
    return *kurzwahlControllerSide_;
}

const NavigationViewControllerHolderOf<PersonalTimelineListCollectionViewController>& MainViewController::historyController() {
    if (!historyController_) {
        auto* content = new PersonalTimelineListCollectionViewController(navigationCoordinator_, services_.history);
        content->setTitle(mainText(framework::L10n::history()));
        auto* navigation = new QVNavigationController(content, keeper_);
        navigation->tabBarItem().title = mainText(framework::L10n::history());
        navigation->tabBarItem().tag = MainTabTag::verlauf;
        historyController_ = NavigationViewControllerHolderOf<PersonalTimelineListCollectionViewController>{navigation, content};
    }
    return *historyController_;
}

// setViewControllers asks for this only while the call center is available. Once built, the screen
// stays in its holder, also when its tab is taken out again.
const NavigationViewControllerHolderOf<HostingController>& MainViewController::queueController() {
    if (!queueController_) {
        // A new model each time the tab is made.
        auto* view = new QueueManagerView(QueueManagerViewModel::create({services_.queueRestSource, nullptr}));
        queueManagerView_ = view;
        auto* observed = new ThemeObserved(view, framework::ThemeManager::shared().current());
        // The width class reaches the view through the hosting controller's trait callback; the
        // weak pointer covers a view destroyed before its host.
        QPointer<QueueManagerView> weakView(view);
        auto* hosting = new HostingController(observed, [weakView](const uikit::TraitCollection& traits) {
            if (weakView) weakView->setHorizontalSizeClass(traits.horizontalSizeClass);
        });
        hosting->setObjectName(QStringLiteral("QueueManagerView"));
        hosting->setTitle(mainText(framework::L10n::menuCallCenter()));
        auto* navigation = new QVNavigationController(hosting, keeper_);
        navigation->tabBarItem().title = mainText(framework::L10n::menuCallCenter());
        navigation->tabBarItem().tag = MainTabTag::queue;
        navigation->tabBarItem().image =
            QIcon(QPixmap::fromImage(framework::Asset::vlCallCenter44h.image().scaled(
                25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        queueController_ = NavigationViewControllerHolderOf<HostingController>{navigation, hosting};
    }
    return *queueController_;
}

// Lets setViewControllers place the contacts tab without creating the list, which is made when the
// navigation controller first loads.
QVNavigationController* MainViewController::contactListNavigation() {
    if (!contactListController_) {
        contactListController_.emplace();
        auto* navigation = QVNavigationController::withRootMadeOnFirstShow(
            [this] {
                auto* list = new ContactListTableViewController(navigationCoordinator_);
                contactListController_->contentViewController = list;
                return list;
            },
            keeper_);
        navigation->tabBarItem().title = mainText(framework::L10n::favorites());
        navigation->tabBarItem().tag = MainTabTag::kontakte;
        contactListController_->navigationViewController = navigation;
    }
    return contactListController_->navigationViewController;
}

const NavigationViewControllerHolderOf<ContactListTableViewController>& MainViewController::contactListController() {
    contactListNavigation()->loadViewIfNeeded();
    return *contactListController_;
}

uikit::TabBarController* MainViewController::maintTabBarController() {
    if (!maintTabBarController_) {
        maintTabBarController_ = new uikit::TabBarController(keeper_);
        maintTabBarController_->setObjectName(QStringLiteral("maintTabBarController"));
        maintTabBarController_->setShouldSelect([this](uikit::ViewController* c) { return shouldSelect(c); });
        maintTabBarController_->moreItem().title = mainText(framework::L10n::more());
        // whileWidgetLives guards this controller, not the tab bar, so the handler holds the tab
        // bar by a weak pointer of its own.
        QPointer<uikit::TabBarController> tabs(maintTabBarController_.data());
        themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
            whileWidgetLives(this, [tabs](const MainViewController&, const framework::ThemeRef& theme) {
                if (!tabs || !theme) return;
                tabs->tabBar()->setBarTintColor(uikit::toQColor(theme->darkNavigationBarColor()));
                tabs->tabBar()->setTintColor(uikit::toQColor(theme->darkNavigationBarColorContrast()));
            })));
    }
    return maintTabBarController_;
}

// Null before viewDidLoad has set the container, and whenever the content is another kind of
// controller, so callers check the result.
SideMenuViewController* MainViewController::sideMenu() const {
    return qobject_cast<SideMenuViewController*>(contentViewController_.data());
}

// The old content is deleted at once, not just detached, so pointers to it kept elsewhere must be
// weak. Null leaves the controller without content. The layout is made on the first use and serves
// later contents too.
void MainViewController::setContentViewController(uikit::ViewController* controller) {
    if (contentViewController_) {
        contentViewController_->removeFromParent();
        delete contentViewController_.data();
    }
    contentViewController_ = controller;
    if (!controller) return;
    addChild(controller);
    if (!layout()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    controller->setParent(this);
    layout()->addWidget(controller);
    controller->show();
    controller->didMove(this);
}

void MainViewController::viewDidLoad() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Turns a step into an observer that puts it on the main queue. The guard is checked when the
    // step runs, so a step still queued when the controller is destroyed does nothing.
    auto onMain = [this](std::function<void(MainViewController&)> step) {
        return [guarded = whileWidgetLives(this, step)](const platform::Notification&) {
            platform::MainQueue::async(guarded);
        };
    };
    auto handleShortCut = whileWidgetLives(this, [](MainViewController& main, const std::string& type) { main.handleShortCutItem(type); });
    token.push_back(center.addObserver("DidHandleShortCutItemNotification", [handleShortCut](const platform::Notification& note) {
        // The type comes as the text under "shortcutItem" of the user info.
        std::optional<std::string> type;
        // A payload of another type, a missing key or a value that is not a std::string leaves the
        // type empty, and the notification is then ignored.
        if (auto* info = std::any_cast<std::map<std::string, std::any>>(&note.payload)) {
            if (auto it = info->find("shortcutItem"); it != info->end())
                if (auto* text = std::any_cast<std::string>(&it->second)) type = *text;
        }
        if (!type) return;
        platform::MainQueue::async([handleShortCut, type]() mutable { handleShortCut(*type); });
    }));
    token.push_back(center.addObserver("unsupportedServerVersion",
                                       onMain([](MainViewController& c) { c.onServerVersionToSmall(); })));
    // Each badge notification also schedules the microphone and SIP check after
    // kMicrophoneCheckDelay, under a guard of its own because the controller can go during the
    // delay.
    auto showBadge = whileWidgetLives(this, [](MainViewController& main, std::optional<std::int64_t> count) {
        main.updateBadge(count);
        platform::MainQueue::asyncAfter(kMicrophoneCheckDelay, whileWidgetLives(&main, [](MainViewController& shown) {
                                            shown.services_.checkMicrophonePermissionAndRegisterSIP();
                                        }));
    });
    token.push_back(center.addObserver("didUpdateBadgeCount", [showBadge](const platform::Notification& note) {
        // any_cast matches the exact type only, so a 64-bit count and a plain int are tried in
        // turn. Anything else leaves the count empty, and updateBadge then asks timelineBadgeSum.
        std::optional<std::int64_t> count;
        if (auto* value = std::any_cast<std::int64_t>(&note.payload)) count = *value;
        else if (auto* small = std::any_cast<int>(&note.payload)) count = *small;
        platform::MainQueue::async([showBadge, count]() mutable { showBadge(count); });
    }));

    // Has to be set before setViewControllers runs, which fills the tabs through this member.
    embededTabbarController_ = maintTabBarController();
    navigationCoordinator_->tabbarController = embededTabbarController_;
    navigationCoordinator_->preferedElementsInTabbarController[NavigationCoordinator::NavigationType::verlauf] =
        historyController().navigationViewController;
    navigationCoordinator_->preferedElementsInTabbarController[NavigationCoordinator::NavigationType::keypad] =
        keyPadController_.navigationViewController;
    // The call bar, themed as a whole; dialling from it presents from its host.
    auto* bar = new MacCallView(250, KeyPadViewModel::shared(), CallHandlingViewModel::shared(), 30);
    macCallView_ = bar;
    auto* callBar = new HostingController(new ThemeObserved(bar, framework::ThemeManager::shared().current()));
    callBar->setObjectName(QStringLiteral("MacCallView"));
    KeyPadViewModel::shared().setMac_vc(callBar);
    auto* container = new SideMenuViewController(embededTabbarController_, callBar);
    // Installed before the first setViewControllers, which finds the container through sideMenu().
    setContentViewController(container);

    auto& defaults = framework::SharedDefaults::shared();
    QPointer<SideMenuViewController> weakContainer(container);
    token.push_back(defaults.numberOfKurzwahlColumns.publisher().subscribe([weakContainer](auto columns) {
        if (weakContainer) weakContainer->setLeftWidth(columns);
    }));
    setViewControllers(traitCollection(), defaults.callCenterAvailable.wrappedValue());
    // The flags are shared because the handler outlives this call. The first value is skipped,
    // since setViewControllers has just run with the stored setting; after that only a change
    // counts. The values true, true, false rebuild the tabs once, at the false.
    auto first = std::make_shared<bool>(true);
    auto last = std::make_shared<bool>(false);
    auto showCallCenter = whileWidgetLives(
        this, [](MainViewController& main, bool available) { main.setViewControllers(main.traitCollection(), available); });
    token.push_back(defaults.callCenterAvailable.publisher().subscribe([showCallCenter, first, last](bool available) {
        const bool skip = *first || available == *last;
        *first = false;
        *last = available;
        if (skip) return;
        platform::MainQueue::async([showCallCenter, available]() mutable { showCallCenter(available); });
    }));
    token.push_back(center.addObserver("goToChatManagmentViewController",
                                       onMain([](MainViewController& c) { c.showTooManyDevicesAlert(); })));
    updateBadge(defaults.badgeCount.wrappedValue());
}

// Runs each time the controller appears, not only the first time; the default service then looks
// up the update feed and checks for release notes.
void MainViewController::viewWillAppear() { services_.loadAppCast(); }

// The new traits are passed in rather than read from traitCollection(), because the change is only
// about to happen.
void MainViewController::willTransition(const uikit::TraitCollection& newCollection) {
    setViewControllers(newCollection, framework::SharedDefaults::shared().callCenterAvailable.wrappedValue());
}

// Builds the tab list from scratch. Regular width without a call center gives 4 tabs: history,
// contacts, keypad, settings. Compact width puts the Kurzwahl grid in front and an available call
// center adds the queue before settings, 6 in all; outside compact width the grid goes to the side
// column instead. A missing tab bar or container is skipped.
void MainViewController::setViewControllers(const uikit::TraitCollection& traitCollection, bool callCenterAvailable) {
    mainControllerLog().info("Update Viewcontroller according to traitCollection");
    auto* container = sideMenu();
    const bool compact = traitCollection.horizontalSizeClass == uikit::UserInterfaceSizeClass::compact;
    std::vector<uikit::ViewController*> tabs;
    if (compact) tabs.push_back(kurzwahlController().navigationViewController);
    tabs.push_back(historyController().navigationViewController);
    tabs.push_back(contactListNavigation());
    tabs.push_back(keyPadController_.navigationViewController);
    if (callCenterAvailable) tabs.push_back(queueController().navigationViewController);
    tabs.push_back(settingsNavigation());

    auto* tabBar = embededTabbarController_.data();
    // The side column is emptied first when the number of tabs changes, as from 4 in regular width
    // to 5 in compact. With the same number it keeps its child until the last step.
    if ((!tabBar || tabBar->viewControllers().size() != tabs.size()) && container)
        container->setLeftChildViewController(nullptr);
    if (tabBar) tabBar->setViewControllers(tabs, true);
    if (container)
        container->setLeftChildViewController(compact ? nullptr : kurzwahlControllerSide().navigationViewController);
}

// Besides deciding, this loads the chosen tab's screen, gives it the theme and tends to the
// history screen. False refuses the selection. The controller must not be null, as its tab item is
// read unchecked.
bool MainViewController::shouldSelect(uikit::ViewController* controller) {
    if (auto* navigation = qobject_cast<QVNavigationController*>(controller)) {
        // A tab that has not shown yet gets its screen now, themed below;
        // the settings tab never shows its own.
        if (controller->tabBarItem().tag != MainTabTag::settings) navigation->loadViewIfNeeded();
        // Read after the load: a contacts tab that has never been shown has no list before it.
        auto screens = navigation->viewControllers();
        // The tab screens of later parts are no theme stores yet: they get
        // the current theme once.
        if (!screens.empty()) {
            mainControllerLog().info("No Bindung Possible for " + screens.front()->objectName().toStdString());
            if (auto theme = framework::ThemeManager::shared().current())
                framework::applyDefaultTheme(screens.front(), *theme);
        }
    }
    auto kind = MainTabTag::kind(controller->tabBarItem().tag);
    // Settings opens in a scene of its own, so the choice is refused and the current tab stays.
    if (kind == MainTab::settings) {
        services_.openSettingsScene();
        return false;
    }
    if (!kind) return true;
    auto* tabBar = embededTabbarController_.data();
    // The tab selected so far, since the choice is still being decided; it stays empty without a
    // tab bar or a selection.
    std::optional<MainTab> current;
    if (tabBar)
        if (auto tag = tagOf(tabBar->selectedViewController())) current = MainTabTag::kind(*tag);
    mainControllerLog().info("Did Select viewcontroller in tabbar: " + mainTabName(*kind));
    // The open tab was chosen again. For history the list is asked to restore its automatic scroll
    // position; the other tabs only log it.
    if (current && current != MainTab::settings && current == kind) {
        mainControllerLog().info("Did Select viewcontroller in tabbar already selected");
        if (*kind == MainTab::verlauf) historyController().contentViewController->restoreAutoScrollPosition();
    }
    // Leaving history for another tab that has a MainTab schedules the list's auto mark; choosing
    // history again does not.
    if (current == MainTab::verlauf && kind != MainTab::verlauf)
        historyController().contentViewController->personalTimelineMarkManager()->scheduleAutoMark();
    return true;
}

void MainViewController::selectHistory() {
    if (embededTabbarController_)
        embededTabbarController_->setSelectedViewController(historyController().navigationViewController);
}

// Goes through contactListController instead of contactListNavigation, so the list is loaded even
// when its tab has not been shown.
void MainViewController::selectContacts() {
    if (embededTabbarController_)
        embededTabbarController_->setSelectedViewController(contactListController().navigationViewController);
}

void MainViewController::selectKeypad() {
    if (embededTabbarController_)
        embededTabbarController_->setSelectedViewController(keyPadController_.navigationViewController);
}

void MainViewController::selectSettings() { services_.openSettingsScene(); }

// Null without a tab bar, when the selected tab is no QVNavigationController, or when the top of
// its stack is no uikit controller.
uikit::ViewController* MainViewController::selectedTopScreen() const {
    auto* navigation = embededTabbarController_
                           ? qobject_cast<QVNavigationController*>(embededTabbarController_->selectedViewController())
                           : nullptr;
    return navigation ? qobject_cast<uikit::ViewController*>(navigation->stack()->top()) : nullptr;
}

// The four select actions are answered here. For others the answer comes from the top screen of
// the selected tab, so it changes with the tab.
bool MainViewController::canPerformAction(const std::string& action) const {
    if (action == "selectHistory" || action == "selectContacts" || action == "selectKeypad" ||
        action == "selectSettings")
        return true;
    auto* top = selectedTopScreen();
    return top && top->canPerformAction(action);
}

// The top screen is asked again before it acts, since it may have changed after canPerformAction
// was answered. An action that nobody takes is dropped.
void MainViewController::performAction(const std::string& action) {
    if (action == "selectHistory") selectHistory();
    else if (action == "selectContacts") selectContacts();
    else if (action == "selectKeypad") selectKeypad();
    else if (action == "selectSettings") selectSettings();
    else if (auto* top = selectedTopScreen(); top && top->canPerformAction(action)) top->performAction(action);
}

void MainViewController::handleShortCutItem(const std::string& type) {
    if (type == "gotoVerlauf") selectHistory();
    else if (type == "enableDND") services_.setDND(true);
    else if (type == "disableDND") services_.setDND(false);
    // "gotoUmleitungen" and unknown types: nothing here.
}

// Builds the alert without showing it; the caller opens it. It deletes itself on close, and
// presentedAlert_ remembers it so that showTooManyDevicesAlert can tell that something is already
// shown.
QMessageBox* MainViewController::makeAlert(const char* name, const std::string& title, const std::string& message,
                                           const std::string& action) {
    auto* alert = new QMessageBox(QMessageBox::NoIcon, mainText(title), mainText(message), QMessageBox::NoButton, this);
    alert->setObjectName(QString::fromLatin1(name));
    alert->addButton(mainText(action), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    presentedAlert_ = alert;
    return alert;
}

// The observer in viewDidLoad has queued this call already, so the alert comes one more queue step
// later. open() returns at once instead of waiting for the answer.
void MainViewController::onServerVersionToSmall() {
    platform::MainQueue::async(whileWidgetLives(this, [](MainViewController& main) {
        main.makeAlert("versionTooOldAlert", framework::L10n::versionTooOldTitle(),
                       framework::L10n::versionTooOldMessage("2.17"), framework::L10n::ok())
            ->open();
    }));
}

void MainViewController::showTooManyDevicesAlert() {
    if (presentedViewController() || presentedAlert_) return;  // dropped while something is shown
    auto* alert = makeAlert("tooManyDevicesAlert", framework::L10n::tooManyDevicesMessageTitle(),
                            framework::L10n::tooManyDevicesMessage(5), framework::L10n::tooManyDevicesActionTitle());
    connect(alert, &QMessageBox::accepted, this, [this] {
        // Queued, so that the new screen is made and presented after the alert's handler has
        // returned.
        platform::MainQueue::async(whileWidgetLives(this, [](MainViewController& main) {
            auto* screen = new ChatManagmentViewController;
            auto* navigation = new QVNavigationController(screen);
            auto* done = new QToolButton(navigation->navigationBar());
            done->setObjectName(QStringLiteral("done"));
            done->setText(mainText(framework::L10n::done()));
            done->move(8, 8);
            // clicked passes a bool, hence the unused parameter. With main as context the
            // connection ends when this controller is destroyed.
            QObject::connect(done, &QToolButton::clicked, &main, whileWidgetLives(&main, [](MainViewController& shown, bool) {
                                 shown.dismissChatManagmentViewController();
                             }));
            screen->navigationItem().rightBarButtonItems.emplace_back(done);
            uikit::navigationItemDidChange(screen);
            main.present(navigation);
        }));
    });
    alert->open();
}

void MainViewController::dismissChatManagmentViewController() { dismiss(); }

// No count means the sum from the services, which is 0 by default. Only 1 and above is shown: 0 or
// -2 clears the badge, 3 gives "3". The history tab is created here if it does not exist yet.
void MainViewController::updateBadge(std::optional<std::int64_t> count) {
    const std::int64_t value = count ? *count : services_.timelineBadgeSum();
    auto& item = historyController().navigationViewController->tabBarItem();
    item.badgeValue = value < 1 ? std::nullopt : std::optional<QString>(QString::number(value));
    historyController().navigationViewController->tabBarItemDidChange();
}

}  // namespace app
