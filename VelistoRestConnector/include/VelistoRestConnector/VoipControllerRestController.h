/*
 * Declares a single request that posts a CTI call, in a future form and a completion form that
 * share one body type and one answer type.
 */
#pragma once
// Asks the PBX to set up a call between two numbers (CTI call).

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/SmsAndCtiDTOs.h"

namespace velisto {

class VoipControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<VoipControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    // The body is taken by const reference and stays the caller's; the outcome arrives as a
    // RestResult holding the answer record.
    std::future<RestResult<VoipCtiCallResponseDTO>> postCtiCall(const VoipCtiCallRequestDTO& requestBody);
    void postCtiCall(const VoipCtiCallRequestDTO& requestBody, RestCompletion<VoipCtiCallResponseDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
