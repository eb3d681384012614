#pragma once
// Registers and removes this device's push tokens at the PBX.

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/PushTokenDTOs.h"

namespace velisto {

class PushTokenControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<PushTokenControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<Unit>> delete_(const std::string& deviceId, PushTokenTypeModel pushType);
    void delete_(const std::string& deviceId, PushTokenTypeModel pushType, RestCompletion<Unit> completion);

    std::future<RestResult<PushTokenResponseDTO>> post(
        const PushTokenRequestDTO& requestBody, const std::string& deviceId, PushTokenTypeModel pushType);
    void post(
        const PushTokenRequestDTO& requestBody, const std::string& deviceId, PushTokenTypeModel pushType, RestCompletion<PushTokenResponseDTO> completion);

    std::future<RestResult<Unit>> delete_(const std::string& deviceId);
    void delete_(const std::string& deviceId, RestCompletion<Unit> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
