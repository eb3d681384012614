#pragma once
// Reads the account's provisioning after log-in: SIP and chat servers, user
// names and passwords. The answer is never logged.

#include <future>
#include <memory>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"

namespace velisto {

class AuthenticationInfoControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<AuthenticationInfoControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<AuthenticationInfoResponseDTO>> get();
    void get(RestCompletion<AuthenticationInfoResponseDTO> completion);

protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
