#pragma once
// Reads the user's call history, filtered by call type, count and age, and
// updates one entry.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/CallHistoryDTOs.h"

namespace velisto {

class CallHistoryControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<CallHistoryControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<std::vector<CallHistoryResponseDTO>>> get(
        const std::optional<std::vector<CallHistoryRequestTypeFilter>>& callType, std::optional<std::int64_t> numberItems, std::optional<std::int64_t> hours);
    void get(
        const std::optional<std::vector<CallHistoryRequestTypeFilter>>& callType, std::optional<std::int64_t> numberItems, std::optional<std::int64_t> hours, RestCompletion<std::vector<CallHistoryResponseDTO>> completion);

    std::future<RestResult<CallHistoryResponseDTO>> put(
        const CallHistoryUpdateRequestDTO& requestBody, std::int64_t callHistoryId);
    void put(
        const CallHistoryUpdateRequestDTO& requestBody, std::int64_t callHistoryId, RestCompletion<CallHistoryResponseDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
