#pragma once
// The navigation controller every screen of the program is wrapped in: a
// navigation bar above a stack of screens, the bar coloured by the current
// theme (background darkNavigationBarColor, titles defaultBackgroundTextColor)
// and re-coloured at once on every theme change, together with the bar of
// an enclosing navigation controller. Main thread.

#include <vector>

#include "platform/Cancellable.h"
#include "uikit/Bars.h"
#include "uikit/ViewController.h"

namespace app {

class QVNavigationController : public uikit::ViewController {
    Q_OBJECT
public:
    // Takes ownership of `rootViewController`.
    explicit QVNavigationController(uikit::ViewController* rootViewController, QWidget* parent = nullptr);

    uikit::NavigationBar* navigationBar() const { return navigation_->navigationBar(); }
    uikit::NavigationStack* stack() const { return stack_; }
    std::vector<uikit::ViewController*> viewControllers() const;
    void pushViewController(uikit::ViewController* controller);
    void popViewController();
    uikit::ViewController* topViewController() const;

    std::vector<platform::Cancellable> themeObservationTokens;

private:
    uikit::NavigationController* navigation_;
    uikit::NavigationStack* stack_;
};

}  // namespace app
