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


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
