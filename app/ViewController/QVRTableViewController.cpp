#include "app/ViewController/QVRTableViewController.h"

#include <memory>

#include "app/ViewController/ViewControllerExtension.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

void QVRAvatarRuleController::viewDidLoad() { updateLeftBarButtons(*this, traitCollection()); }

void QVRAvatarRuleController::willTransition(const uikit::TraitCollection& newCollection) {
    updateLeftBarButtons(*this, newCollection);
}

void QVRCollectionViewController::viewDidLoad() {
    QVRAvatarRuleController::viewDidLoad();
    auto redraw = whileWidgetLives(
        this, [](QVRCollectionViewController& list) { updateLeftBarButtons(list, list.traitCollection()); });
    auto first = std::make_shared<bool>(true);
    themeObservationTokens.push_back(
        framework::SharedDefaults::shared().avatarStyle.publisher().receiveOnMain().sink([redraw, first](const auto&) mutable {
            // The first value is the current one, which the load just used.
            if (*first) {
                *first = false;
                return;
            }
            redraw();
        }));
}

}  // namespace app
