/*
 * Hands each screen the table kit wants shown to pushOrOpenInWindow, with the asking table as
 * origin, once install has made a shared instance the kit's coordinator.
 */
#include "app/ViewController/VelistoCoordinator.h"

#include <memory>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/ViewController/ViewControllerExtension.h"

namespace app {

void VelistoCoordinator::present(QWidget* viewController, qvrsimpleui::QVSimpleTableViewController& from, QWidget* cell) {
    (void)cell;
    pushOrOpenInWindow(from, viewController);
}

void VelistoCoordinator::install() { qvrsimpleui::Appearance::coorinator() = std::make_shared<VelistoCoordinator>(); }

}  // namespace app
