#pragma once
// Reads the server's version record. Works without a token: the application
// also uses a standalone one before any log-in.

#include <future>
#include <memory>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"

namespace velisto {

class MaintainanceControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<MaintainanceControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<VersionResponseDTO>> get();
    void get(RestCompletion<VersionResponseDTO> completion);

protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
