/*
 * Declares a single request that posts a text message, offered either as a future to wait on or
 * with a completion to be called with the result.
 */
#pragma once
// Asks the PBX to send a text message to a phone number.

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/SmsAndCtiDTOs.h"

namespace velisto {

class SmsControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<SmsControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    // A failure is reported inside the RestResult, so callers check that before reading the answer
    // record.
    std::future<RestResult<SmsSendResponseDTO>> post(const SmsSendRequestDTO& requestBody);
    void post(const SmsSendRequestDTO& requestBody, RestCompletion<SmsSendResponseDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
