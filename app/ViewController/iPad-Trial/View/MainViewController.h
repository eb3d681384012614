#pragma once
// The content of a main window: a side-menu container with the call bar
// across the top, the speed-dial list on the left (wide windows only) and
// a tab bar controller with the main screens as tabs.
//
// - The tab list follows the width (compact below 600 points: the speed
//   dial becomes the first tab and the left pane goes) and the call-centre
//   setting (the call-queue tab). A first or a repeated value of the
//   setting rebuilds nothing.
// - Tapping the settings tab opens the settings window and keeps the
//   current tab; re-tapping the history restores its scroll position;
//   leaving the history schedules its automatic marking. The call-queue
//   tab has a tag of its own and takes part in neither rule.
// - Reacts to "DidHandleShortCutItemNotification", "unsupportedServerVersion",
//   "didUpdateBadgeCount" and "goToChatManagmentViewController" on the
//   default notification centre.
// - A command no screen on the focus chain answers goes to the selected
//   tab's top screen (the reload command reaches the visible list).
// Main thread only.

#include <QPointer>
#include <QMessageBox>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/HostingController.h"
#include "app/ViewController/Anruf/View/MacCallView.h"
#include "app/ViewController/KeypadViewController.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/ViewController/QVNavigationController.h"
#include "app/ViewController/Queue/Model/QueueInfo.h"
#include "app/ViewController/Queue/View/QueueManagerView.h"
#include "app/ViewController/Settings/View/SettingsRootViewController.h"
#include "platform/Cancellable.h"
#include "uikit/Bars.h"
#include "uikit/ViewController.h"

namespace app {

class ContactListTableViewController;
class KurzwahlCollectionViewController;
class SideMenuViewController;

// The tab kinds the selection rules tell apart, named as in log lines.
enum class MainTab { verlauf, kontakte, keypad, settings, kurzwahl };

struct MainTabTag {
    static constexpr int verlauf = 46357456;
    static constexpr int kontakte = 347357;
    static constexpr int keypad = 2347357;
    static constexpr int settings = 257562;
    static constexpr int kurzwahl = 423423;
    // The call queue's own tag: not one of the kinds above.
    static constexpr int queue = 46357457;
    static std::optional<MainTab> kind(int tag);
};

std::string mainTabName(MainTab tab);

// A tab's navigation controller and the screen at its root.
template <class Content>
struct NavigationViewControllerHolderOf {
    QVNavigationController* navigationViewController = nullptr;
    Content* contentViewController = nullptr;
};

class MainViewController : public uikit::ViewController {
    Q_OBJECT
public:
    // What the controller calls outside the window; tests set them.
    struct Services {
        std::function<void()> openSettingsScene;
        std::function<void(bool enabled)> setDND;
        // The sum of every timeline's badge (0 when there are none).
        std::function<std::int64_t()> timelineBadgeSum;
        // Checks the microphone permission and registers SIP, alerts shown
        // by the program's alert presenter.
        std::function<void()> checkMicrophonePermissionAndRegisterSIP;
        // Loads the update feed of the user's channel (nothing is done
        // with the result here).
        std::function<void()> loadAppCast;
        // The REST client the call-queue tab works with.
        QueueRestSource queueRestSource;
        // What the history list reaches (empty: the shared service manager).
        PersonalTimelineListCollectionViewController::Services history;
    };
    // The wait between a badge update and the microphone check.
    static constexpr std::chrono::seconds kMicrophoneCheckDelay{5};

    explicit MainViewController(QWidget* parent = nullptr);
    MainViewController(Services services, QWidget* parent = nullptr);
    ~MainViewController() override;

    void setViewControllers(const uikit::TraitCollection& traitCollection, bool callCenterAvailable);

    // Menu actions.
    void selectHistory();
    void selectContacts();
    void selectKeypad();
    void selectSettings();
    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;

    void handleShortCutItem(const std::string& type);
    void onServerVersionToSmall();
    void updateBadge(std::optional<std::int64_t> count);
    // The too-many-devices alert, unless something is presented already.
    void showTooManyDevicesAlert();
    void dismissChatManagmentViewController();
    // The alert this controller shows, or nullptr.
    QMessageBox* presentedAlert() const { return presentedAlert_; }

    uikit::TabBarController* embededTabbarController() const { return embededTabbarController_; }
    // The window's navigation coordinator: made with the controller, pointed
    // at the tab bar and the history and keypad tabs when the view loads.
    const std::shared_ptr<NavigationCoordinator>& navigationCoordinator() const { return navigationCoordinator_; }
    SideMenuViewController* sideMenu() const;
    const NavigationViewControllerHolderOf<PersonalTimelineListCollectionViewController>& historyController();
    // The contacts and settings tabs' screens are made when their tab first
    // shows; these two make them at once when not made yet.
    const NavigationViewControllerHolderOf<ContactListTableViewController>& contactListController();
    const NavigationViewControllerHolderOf<KeypadViewController>& keyPadController() const { return keyPadController_; }
    // The call bar across the top, once the view loaded.
    MacCallView* macCallView() const { return macCallView_; }
    const NavigationViewControllerHolderOf<SettingsRootViewController>& settingsController();
    // The speed-dial tab (narrow windows) and the left pane (wide ones),
    // each with a list model of its own.
    const NavigationViewControllerHolderOf<KurzwahlCollectionViewController>& kurzwahlController();
    const NavigationViewControllerHolderOf<KurzwahlCollectionViewController>& kurzwahlControllerSide();
    const NavigationViewControllerHolderOf<HostingController>& queueController();
    // The call-queue tab's screen, once the tab is made.
    QueueManagerView* queueManagerView() const { return queueManagerView_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void willTransition(const uikit::TraitCollection& newCollection) override;

private:
    bool shouldSelect(uikit::ViewController* controller);
    // The screen on top of the selected tab's stack, or nullptr.
    uikit::ViewController* selectedTopScreen() const;
    NavigationViewControllerHolderOf<KurzwahlCollectionViewController> makeKurzwahlHolder();
    void setContentViewController(uikit::ViewController* controller);
    uikit::TabBarController* maintTabBarController();
    // The tabs' navigations, their screens not made before they show.
    QVNavigationController* contactListNavigation();
    QVNavigationController* settingsNavigation();
    QMessageBox* makeAlert(const char* name, const std::string& title, const std::string& message,
                           const std::string& action);

    Services services_;
    std::shared_ptr<NavigationCoordinator> navigationCoordinator_ = std::make_shared<NavigationCoordinator>();
    std::vector<platform::Cancellable> token;
    std::vector<platform::Cancellable> themeObservationTokens;
    QWidget* keeper_;
    QPointer<uikit::TabBarController> maintTabBarController_;
    std::optional<NavigationViewControllerHolderOf<SettingsRootViewController>> settingsController_;
    std::optional<NavigationViewControllerHolderOf<PersonalTimelineListCollectionViewController>> historyController_;
    std::optional<NavigationViewControllerHolderOf<KurzwahlCollectionViewController>> kurzwahlController_,
        kurzwahlControllerSide_;
    std::optional<NavigationViewControllerHolderOf<ContactListTableViewController>> contactListController_;
    std::optional<NavigationViewControllerHolderOf<HostingController>> queueController_;
    QPointer<QueueManagerView> queueManagerView_;
    NavigationViewControllerHolderOf<KeypadViewController> keyPadController_;
    QPointer<MacCallView> macCallView_;
    QPointer<uikit::TabBarController> embededTabbarController_;
    QPointer<uikit::ViewController> contentViewController_;
    QPointer<QMessageBox> presentedAlert_;
};

}  // namespace app
