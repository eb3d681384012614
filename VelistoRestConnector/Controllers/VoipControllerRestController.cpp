#include "VelistoRestConnector/VoipControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<VoipControllerRestController> VoipControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<VoipControllerRestController>(
        new VoipControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<VoipCtiCallResponseDTO>> VoipControllerRestController::postCtiCall(
    const VoipCtiCallRequestDTO& requestBody) {
    return makeAwaitable<VoipCtiCallResponseDTO>(
        [&](auto completion) { postCtiCall(requestBody, std::move(completion)); });
}

void VoipControllerRestController::postCtiCall(
    const VoipCtiCallRequestDTO& requestBody, RestCompletion<VoipCtiCallResponseDTO> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/voip/cti-call"), requestBody);
    performDecoded<VoipCtiCallResponseDTO>(op, std::move(completion), recordDecoder<VoipCtiCallResponseDTO>());
}

}  // namespace velisto
