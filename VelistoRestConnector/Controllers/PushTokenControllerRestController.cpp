#include "VelistoRestConnector/PushTokenControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<PushTokenControllerRestController> PushTokenControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<PushTokenControllerRestController>(
        new PushTokenControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<Unit>> PushTokenControllerRestController::delete_(
    const std::string& deviceId, PushTokenTypeModel pushType) {
    return makeAwaitable<Unit>([&](auto completion) { delete_(deviceId, pushType, std::move(completion)); });
}

void PushTokenControllerRestController::delete_(
    const std::string& deviceId, PushTokenTypeModel pushType, RestCompletion<Unit> completion) {
    const auto op =
        operation(Method::delete_, "/api/v1/pushtokens/{deviceId}/{pushType}", {{"deviceId", deviceId}, {"pushType", raw(pushType)}});
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<PushTokenResponseDTO>> PushTokenControllerRestController::post(
    const PushTokenRequestDTO& requestBody, const std::string& deviceId, PushTokenTypeModel pushType) {
    return makeAwaitable<PushTokenResponseDTO>(
        [&](auto completion) { post(requestBody, deviceId, pushType, std::move(completion)); });
}

void PushTokenControllerRestController::post(
    const PushTokenRequestDTO& requestBody, const std::string& deviceId, PushTokenTypeModel pushType, RestCompletion<PushTokenResponseDTO> completion) {
    const auto op = withBody(
        operation(Method::post, "/api/v1/pushtokens/{deviceId}/{pushType}", {{"deviceId", deviceId}, {"pushType", raw(pushType)}}), requestBody);
    performDecoded<PushTokenResponseDTO>(op, std::move(completion), recordDecoder<PushTokenResponseDTO>());
}

std::future<RestResult<Unit>> PushTokenControllerRestController::delete_(const std::string& deviceId) {
    return makeAwaitable<Unit>([&](auto completion) { delete_(deviceId, std::move(completion)); });
}

void PushTokenControllerRestController::delete_(const std::string& deviceId, RestCompletion<Unit> completion) {
    const auto op = operation(Method::delete_, "/api/v1/pushtokens/{deviceId}", {{"deviceId", deviceId}});
    performStatusOnly(op, std::move(completion));
}

}  // namespace velisto
