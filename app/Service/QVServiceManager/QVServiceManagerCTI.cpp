// CTI calls: the PBX rings the user's own telephone and connects it to the
// target number. The user learns the outcome from alerts only.

#include "QVLogging/Logger.h"
#include "VelistoRestConnector/VoipControllerRestController.h"
#include "VelistoRestConnector/dto/SmsAndCtiDTOs.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceCTI.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/RestErrorText.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "pjsipkit/UUID.h"

namespace app {

void ServiceCTI::presentAlert(AlertModel alert) {
    // Every alert gets a tag of its own, so it neither displaces nor is
    // displaced by an alert of another kind.
    auto presenter = owner_.environment().alertPresenter;
    auto logger = owner_.environment().logger;
    platform::MainQueue::async([presenter, logger, alert = std::move(alert)] {
        if (presenter) return presenter->present(alert, sip::UUID::random().toString(), true);
        logger->error("No alert presenter for: " + alert.title);
    });
}

namespace {

AlertModel ctiAlert(std::string title, std::string message) {
    AlertModel alert;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.actions.push_back(AlertAction{framework::L10n::ok(), AlertAction::Style::defaultStyle, nullptr});
    return alert;
}

}  // namespace

void ServiceCTI::initiateCTICallToNumber(const std::string& number, bool showMessage) {
    const std::string ownNumber = owner_.environment().sharedDefaults->ctiNumber.wrappedValue();
    if (ownNumber.empty()) {
        if (showMessage) presentAlert(ctiAlert(framework::L10n::error(), framework::L10n::callNotPossible()));
        return;
    }
    if (!owner_.hasValidCredentials()) {
        presentAlert(ctiAlert(framework::L10n::error(),
                              framework::QVServiceManagerError::noUserData().localizedDescription()));
        return;
    }
    auto manager = owner_.restControllerManager();
    if (!manager) {
        owner_.environment().logger->error("Cannot initiate CTI Call.");
        return;
    }
    velisto::VoipCtiCallRequestDTO request{ownNumber, number};
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    manager->voipControllerRestController()->postCtiCall(
        request, [weakSelf](velisto::RestResult<velisto::VoipCtiCallResponseDTO> answer) {
            if (answer) return;
            if (auto self = weakSelf.lock()) {
                self->cti().presentAlert(ctiAlert(framework::L10n::error(), framework::localizedDescription(answer.error())));
            }
        });
    if (showMessage) presentAlert(ctiAlert(framework::L10n::call(), framework::L10n::ctiInitiated()));
}

}  // namespace app
