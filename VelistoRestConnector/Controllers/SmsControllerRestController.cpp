#include "VelistoRestConnector/SmsControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<SmsControllerRestController> SmsControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<SmsControllerRestController>(
        new SmsControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<SmsSendResponseDTO>> SmsControllerRestController::post(const SmsSendRequestDTO& requestBody) {
    return makeAwaitable<SmsSendResponseDTO>([&](auto completion) { post(requestBody, std::move(completion)); });
}

void SmsControllerRestController::post(
    const SmsSendRequestDTO& requestBody, RestCompletion<SmsSendResponseDTO> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/sms"), requestBody);
    performDecoded<SmsSendResponseDTO>(op, std::move(completion), recordDecoder<SmsSendResponseDTO>());
}

}  // namespace velisto
