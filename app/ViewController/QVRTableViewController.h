#pragma once
// The bases of list and grid screens: the kit's controller with a place
// for the screen's theme subscriptions, and the own-avatar rule on load and
// on every size-class change (root screens of narrow layouts show the own
// avatar). The grid base also rebuilds the avatar when the avatar-style
// setting changes (not for the value current when it loads). Subclasses
// that override viewDidLoad or willTransition call the base. Main thread.

#include <vector>

#include "platform/Cancellable.h"
#include "uikit/ViewController.h"

namespace app {

// What both bases share: the token set and the own-avatar rule.
class QVRAvatarRuleController : public uikit::ViewController {
    Q_OBJECT
public:
    using uikit::ViewController::ViewController;
    std::vector<platform::Cancellable> themeObservationTokens;

protected:
    void viewDidLoad() override;
    void willTransition(const uikit::TraitCollection& newCollection) override;
};

class QVRTableViewController : public QVRAvatarRuleController {
    Q_OBJECT
public:
    using QVRAvatarRuleController::QVRAvatarRuleController;
};

class QVRCollectionViewController : public QVRAvatarRuleController {
    Q_OBJECT
public:
    using QVRAvatarRuleController::QVRAvatarRuleController;

protected:
    void viewDidLoad() override;
};

}  // namespace app
