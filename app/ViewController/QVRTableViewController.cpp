#include "app/ViewController/QVRTableViewController.h"

#include <QPointer>
#include <memory>

#include "app/ViewController/ViewControllerExtension.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

void QVRAvatarRuleController::viewDidLoad() { updateLeftBarButtons(*this, traitCollection()); }

void QVRAvatarRuleController::willTransition(const uikit::TraitCollection& newCollection) {
    updateLeftBarButtons(*this, newCollection);
}

void QVRCollectionViewController::viewDidLoad() {
    QVRAvatarRuleController::viewDidLoad();
    QPointer<QVRCollectionViewController> self(this);
    auto first = std::make_shared<bool>(true);
    themeObservationTokens.push_back(
        framework::SharedDefaults::shared().avatarStyle.publisher().receiveOnMain().sink([self, first](const auto&) {
            // The first value is the current one, which the load just used.
            if (*first) {
                *first = false;
                return;
            }
            if (self) updateLeftBarButtons(*self, self->traitCollection());
        }));
}

}  // namespace app
