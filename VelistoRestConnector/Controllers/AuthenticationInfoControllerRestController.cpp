#include "VelistoRestConnector/AuthenticationInfoControllerRestController.h"

#include "VelistoRestConnector/Awaitable.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto {

namespace {
RestOperation getOperation(const char* path) {
    RestOperation operation;
    operation.method = BaseRequest::Method::get;
    operation.pathTemplate = path;
    return operation;
}
}  // namespace

std::shared_ptr<AuthenticationInfoControllerRestController> AuthenticationInfoControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<AuthenticationInfoControllerRestController>(
        new AuthenticationInfoControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<AuthenticationInfoResponseDTO>> AuthenticationInfoControllerRestController::get() {
    return makeAwaitable<AuthenticationInfoResponseDTO>([this](auto completion) { get(std::move(completion)); });
}

void AuthenticationInfoControllerRestController::get(RestCompletion<AuthenticationInfoResponseDTO> completion) {
    performDecoded<AuthenticationInfoResponseDTO>(getOperation("/api/v1/auth-info"),
                                                  std::move(completion),
                                                  [](std::string_view body) { return decode<AuthenticationInfoResponseDTO>(body); });
}

}  // namespace velisto
