#pragma once
// Reads and writes the call-forwarding (redirect) settings of the dial plan.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/CallForwardingDTOs.h"

namespace velisto {

class DialplanControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<DialplanControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<std::vector<DialplanRedirectSettingResponseDTO>>> getRedirectSettings();
    void getRedirectSettings(RestCompletion<std::vector<DialplanRedirectSettingResponseDTO>> completion);

    std::future<RestResult<std::vector<DialplanRedirectSettingResponseDTO>>> postRedirectSettings(
        const DialplanRedirectSettingsRequestDTO& requestBody);
    void postRedirectSettings(
        const DialplanRedirectSettingsRequestDTO& requestBody, RestCompletion<std::vector<DialplanRedirectSettingResponseDTO>> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
