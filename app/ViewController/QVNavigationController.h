#pragma once
// The navigation controller every screen of the program is wrapped in: a
// navigation bar above a stack of screens, the bar coloured by the current
// theme (background darkNavigationBarColor, titles defaultBackgroundTextColor)
// and re-coloured at once on every theme change, together with the bar of
// an enclosing navigation controller. Main thread.

#include <functional>
#include <vector>

#include "platform/Cancellable.h"
#include "uikit/Bars.h"
#include "uikit/ViewController.h"

namespace app {

class QVNavigationController : public uikit::ViewController {
    Q_OBJECT
public:
    // Takes ownership of `rootViewController` (a kit controller or any
    // screen widget, such as a table screen of the table kit).
    explicit QVNavigationController(QWidget* rootViewController, QWidget* parent = nullptr);
    // A navigation whose root screen `makeRoot` makes when the navigation
    // first shows or loadViewIfNeeded() is called: a tab that is not on
    // screen costs the start nothing.
    static QVNavigationController* withRootMadeOnFirstShow(std::function<QWidget*()> makeRoot,
                                                           QWidget* parent = nullptr);

    uikit::NavigationBar* navigationBar() const { return navigation_->navigationBar(); }
    uikit::NavigationStack* stack() const { return stack_; }
    std::vector<uikit::ViewController*> viewControllers() const;
    // Takes ownership of `controller`.
    void pushViewController(QWidget* controller);
    void popViewController();
    uikit::ViewController* topViewController() const;

    std::vector<platform::Cancellable> themeObservationTokens;

protected:
    void viewDidLoad() override;

private:
    std::function<QWidget*()> makeRoot_;
    uikit::NavigationController* navigation_;
    uikit::NavigationStack* stack_;
};

// The navigation-bar look of a theme: background darkNavigationBarColor,
// titles and items defaultBackgroundTextColor. Screens that keep a plain
// navigation bar apply it from a theme subscription of their own.
void applyNavigationBarTheme(uikit::NavigationBar& bar, const framework::Theme& theme);

}  // namespace app
