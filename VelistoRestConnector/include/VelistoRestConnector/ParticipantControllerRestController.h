#pragma once
// Looks up participants by number and the live calls of an extension.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/ParticipantDTOs.h"
#include "VelistoRestConnector/dto/CallHistoryDTOs.h"

namespace velisto {

class ParticipantControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<ParticipantControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<CallInfoResponseDTO>> getExtensionsCallinfos(const std::string& ext);
    void getExtensionsCallinfos(const std::string& ext, RestCompletion<CallInfoResponseDTO> completion);

    std::future<RestResult<std::vector<ParticipantResponseDTO>>> get(const std::optional<std::string>& number);
    void get(
        const std::optional<std::string>& number, RestCompletion<std::vector<ParticipantResponseDTO>> completion);
    // The same list with each entry handed to `each` as soon as it is in, in
    // the answer's order, on the controller's answer queue, so a caller that
    // keeps less than the entry never holds the entries whole. The
    // completion then hears how many were handed on, or the failure (the
    // entries handed on before it are the caller's to drop).
    void get(const std::optional<std::string>& number, std::function<void(ParticipantResponseDTO&&)> each,
             RestCompletion<std::size_t> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
