// Call forwarding: the dial plan's two redirect rules, read from the server
// on every visit (nothing cached) and written back as a whole list.

#include "QVLogging/Logger.h"
#include "VelistoRestConnector/DialplanControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceForwarding.h"

namespace app {

void ServiceForwarding::loadUmleitungen(std::function<void(RedirectionsResult)> completion) {
    auto manager = owner_.restControllerManager();
    if (!manager || !owner_.hasValidCredentials()) {
        owner_.environment().logger->error("Cannot Load Umleitungen. No Valid User Data");
        completion(framework::QVServiceManagerError::noUserData());
        return;
    }
    auto logger = owner_.environment().logger;
    manager->dialplanControllerRestController()->getRedirectSettings(
        [logger, completion = std::move(completion)](
            velisto::RestResult<std::vector<velisto::DialplanRedirectSettingResponseDTO>> answer) {
            if (!answer) {
                // The status only: the server's message text stays out of the log.
                logger->error("NetServiceerror: " + answer.error().description());
                completion(framework::QVServiceManagerError::netServiceError(answer.error()));
                return;
            }
            std::vector<Redirection::Ptr> rules;
            for (const auto& setting : answer.value()) {
                auto rule = Redirection::make(setting, *logger);
                if (!rule) {
                    completion(framework::QVServiceManagerError::codingError());
                    return;
                }
                rules.push_back(std::move(rule));
            }
            completion(std::move(rules));
        });
}

void ServiceForwarding::save(const std::vector<Redirection::Ptr>& umleitungen,
                             std::function<void(ServiceResult)> completion) {
    if (!owner_.hasValidCredentials()) {
        completion(framework::QVServiceManagerError::noUserData());
        owner_.environment().logger->error("No Valid Credentials");
        return;
    }
    auto manager = owner_.restControllerManager();
    auto versioned = manager ? manager->with(velisto::RestControllerVersion::version3) : nullptr;
    if (!versioned) {
        completion(framework::QVServiceManagerError::invalidServerVersion());
        owner_.environment().logger->error("Invalid Server Version");
        return;
    }
    velisto::DialplanRedirectSettingsRequestDTO body;
    for (const auto& rule : umleitungen) {
        if (rule) body.settings.push_back(rule->request());
    }
    auto logger = owner_.environment().logger;
    versioned->dialplanControllerRestController()->postRedirectSettings(
        body, [logger, completion = std::move(completion)](
                  velisto::RestResult<std::vector<velisto::DialplanRedirectSettingResponseDTO>> answer) {
            if (!answer) {
                logger->error("NetServiceerror: " + answer.error().description());
                completion(framework::QVServiceManagerError::from(answer.error()));
                return;
            }
            completion(ServiceResult());
        });
}

std::shared_ptr<ServiceForwarding> serviceForwarding(const std::shared_ptr<QVServiceManager>& manager) {
    if (!manager) return nullptr;
    return {manager, &manager->forwarding()};
}

}  // namespace app
