/*
 * Fills the car display with four tabs. The constructor builds one handler per tab from the same
 * services, connecting gives the controller to the call-history and contact-list handlers and sets
 * all four templates as the root tab bar, and each activation reloads the call history.
 */
#include "app/CarplayTemplates/CarPlayHandlers.h"

namespace app {

// Members are initialised in declaration order, so services_ has to stay declared after the
// handlers: it moves from the argument they are built from.
CarPlaySceneDelegate::CarPlaySceneDelegate(CarPlayServices services, CPListLimits limits)
    : messageingHandler(std::make_shared<CarPlayMessagingHandler>(services)),
      callHistoryHandler(std::make_shared<CarPlayCallHistoryHandler>(services)),
      kurzwahlHandler(std::make_shared<CarPlayKurzwahlHandler>(services)),
      contactListHandler(std::make_shared<CarPlayContactListHandler>(services, limits)),
      services_(std::move(services)) {}

void CarPlaySceneDelegate::didConnect(std::shared_ptr<CPInterfaceController> controller) {
    interfaceController = controller;
    callHistoryHandler->interfaceController = controller;
    contactListHandler->interfaceController = controller;
    controller->prefersDarkUserInterfaceStyle = false;
    std::vector<std::shared_ptr<CPTemplate>> templates{kurzwahlHandler->template_(), callHistoryHandler->template_(),
                                                       messageingHandler->template_(), contactListHandler->template_()};
    controller->setRootTemplate(std::make_shared<CPTabBarTemplate>(std::move(templates)), true, nullptr);
}

void CarPlaySceneDelegate::sceneDidBecomeActive() {
    services_.logger->info(".");
    services_.reloadCallHistory();
}

}  // namespace app
