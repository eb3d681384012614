#pragma once
// Where a main window's screens show conversations and other screens: the
// coordinator knows the window's tab bar controller and the navigation
// controllers of the tabs that receive screens, and per request selects
// a tab and pushes there, pushes onto the requesting screen's own stack,
// presents modally, or brings a conversation window forward.
//
// - It holds the tab bar and the registered navigation controllers weakly:
//   after the window closed it only logs or hands requests to the
//   requesting screen.
// - Main thread; showDetail may be called from any thread and then posts
//   itself to the main queue and returns at once.

#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/ViewController/QVNavigationController.h"
#include "uikit/Bars.h"

namespace app {

class NavigationCoordinator : public std::enable_shared_from_this<NavigationCoordinator> {
public:
    enum class NavigationType { verlauf, keypad };
    static std::string name(NavigationType type);

    QPointer<uikit::TabBarController> tabbarController;
    std::map<NavigationType, QPointer<QVNavigationController>> preferedElementsInTabbarController;

    void showElement(NavigationType navigationType);
    // Takes ownership of `viewController` and of `additional`.
    void present(uikit::ViewController* viewController, uikit::ViewController* from, NavigationType navigationType,
                 std::vector<uikit::ViewController*> additional);
    // Opens the timeline's conversation: in a window when the scene
    // coordinator makes a request for the options (SceneCoordinator's
    // reuseExisting / openNew), else as a screen in the history tab or on
    // the requesting screen's stack; with `showContactDetail` the contact
    // detail screen lies on top.
    void showDetail(const FilterablePersonalTimeline::Ptr& timeline, unsigned options, bool showContactDetail,
                    uikit::ViewController* from);

private:
    void showDetailOnMain(const FilterablePersonalTimeline::Ptr& timeline, unsigned options, bool showContactDetail,
                          uikit::ViewController* from);
    QVNavigationController* tabTarget(NavigationType navigationType) const;
    std::string describeRegistrations() const;
};

}  // namespace app
