#include "VelistoRestConnector/CallHistoryControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

namespace {
// Each item only when its argument is given; the call types joined by ","
// (a given but empty list sends the item with an empty value).
QueryItems callHistoryQuery(const std::optional<std::vector<CallHistoryRequestTypeFilter>>& callType,
                            std::optional<std::int64_t> numberItems, std::optional<std::int64_t> hours) {
    QueryItems items;
    if (callType) {
        std::string joined;
        for (std::size_t i = 0; i < callType->size(); ++i) {
            if (i > 0) joined += ",";
            joined += raw((*callType)[i]);
        }
        items.emplace_back("callType", joined);
    }
    if (numberItems) items.emplace_back("numberItems", decimal(*numberItems));
    if (hours) items.emplace_back("hours", decimal(*hours));
    return items;
}
}  // namespace

std::shared_ptr<CallHistoryControllerRestController> CallHistoryControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<CallHistoryControllerRestController>(
        new CallHistoryControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<std::vector<CallHistoryResponseDTO>>> CallHistoryControllerRestController::get(
    const std::optional<std::vector<CallHistoryRequestTypeFilter>>& callType, std::optional<std::int64_t> numberItems, std::optional<std::int64_t> hours) {
    return makeAwaitable<std::vector<CallHistoryResponseDTO>>(
        [&](auto completion) { get(callType, numberItems, hours, std::move(completion)); });
}

void CallHistoryControllerRestController::get(
    const std::optional<std::vector<CallHistoryRequestTypeFilter>>& callType, std::optional<std::int64_t> numberItems, std::optional<std::int64_t> hours, RestCompletion<std::vector<CallHistoryResponseDTO>> completion) {
    const auto op =
        operation(Method::get, "/api/v1/call-histories", {}, callHistoryQuery(callType, numberItems, hours));
    performDecoded<std::vector<CallHistoryResponseDTO>>(
        op, std::move(completion), listDecoder<CallHistoryResponseDTO>());
}

std::future<RestResult<CallHistoryResponseDTO>> CallHistoryControllerRestController::put(
    const CallHistoryUpdateRequestDTO& requestBody, std::int64_t callHistoryId) {
    return makeAwaitable<CallHistoryResponseDTO>(
        [&](auto completion) { put(requestBody, callHistoryId, std::move(completion)); });
}

void CallHistoryControllerRestController::put(
    const CallHistoryUpdateRequestDTO& requestBody, std::int64_t callHistoryId, RestCompletion<CallHistoryResponseDTO> completion) {
    const auto op = withBody(
        operation(Method::put, "/api/v1/call-histories/{callHistoryId}", {{"callHistoryId", decimal(callHistoryId)}}), requestBody);
    performDecoded<CallHistoryResponseDTO>(op, std::move(completion), recordDecoder<CallHistoryResponseDTO>());
}

}  // namespace velisto
