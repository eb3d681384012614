/*
 * Lays one widget tree edge to edge in a controller and passes size class changes to an optional
 * callback.
 */
#include "app/ViewController/HostingController.h"

#include <QVBoxLayout>

namespace app {

HostingController::HostingController(QWidget* rootView, TraitsChanged traitsChanged, QWidget* parent)
    : QVRViewController(parent), rootView_(rootView), traitsChanged_(std::move(traitsChanged)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to this layout reparents it, so it is destroyed with the controller.
    layout->addWidget(rootView);
}

void HostingController::viewWillAppear() {
    if (traitsChanged_) traitsChanged_(traitCollection());
}

void HostingController::willTransition(const uikit::TraitCollection& newCollection) {
    if (traitsChanged_) traitsChanged_(newCollection);
}

}  // namespace app
