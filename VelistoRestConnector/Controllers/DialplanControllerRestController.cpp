#include "VelistoRestConnector/DialplanControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<DialplanControllerRestController> DialplanControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<DialplanControllerRestController>(
        new DialplanControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<std::vector<DialplanRedirectSettingResponseDTO>>> DialplanControllerRestController::getRedirectSettings() {
    return makeAwaitable<std::vector<DialplanRedirectSettingResponseDTO>>(
        [&](auto completion) { getRedirectSettings(std::move(completion)); });
}

void DialplanControllerRestController::getRedirectSettings(
    RestCompletion<std::vector<DialplanRedirectSettingResponseDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/dialplan/redirect-settings");
    performDecoded<std::vector<DialplanRedirectSettingResponseDTO>>(
        op, std::move(completion), listDecoder<DialplanRedirectSettingResponseDTO>());
}

std::future<RestResult<std::vector<DialplanRedirectSettingResponseDTO>>> DialplanControllerRestController::postRedirectSettings(
    const DialplanRedirectSettingsRequestDTO& requestBody) {
    return makeAwaitable<std::vector<DialplanRedirectSettingResponseDTO>>(
        [&](auto completion) { postRedirectSettings(requestBody, std::move(completion)); });
}

void DialplanControllerRestController::postRedirectSettings(
    const DialplanRedirectSettingsRequestDTO& requestBody, RestCompletion<std::vector<DialplanRedirectSettingResponseDTO>> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/dialplan/redirect-settings"), requestBody);
    performDecoded<std::vector<DialplanRedirectSettingResponseDTO>>(
        op, std::move(completion), listDecoder<DialplanRedirectSettingResponseDTO>());
}

}  // namespace velisto
