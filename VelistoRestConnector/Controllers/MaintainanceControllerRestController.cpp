#include "VelistoRestConnector/MaintainanceControllerRestController.h"

#include "VelistoRestConnector/Awaitable.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto {

namespace {
RestOperation maintainanceGetOperation(const char* path) {
    RestOperation operation;
    operation.method = BaseRequest::Method::get;
    operation.pathTemplate = path;
    return operation;
}
}  // namespace

std::shared_ptr<MaintainanceControllerRestController> MaintainanceControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<MaintainanceControllerRestController>(
        new MaintainanceControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<VersionResponseDTO>> MaintainanceControllerRestController::get() {
    return makeAwaitable<VersionResponseDTO>([this](auto completion) { get(std::move(completion)); });
}

void MaintainanceControllerRestController::get(RestCompletion<VersionResponseDTO> completion) {
    performDecoded<VersionResponseDTO>(maintainanceGetOperation("/api/version"),
                                       std::move(completion),
                                       [](std::string_view body) { return decode<VersionResponseDTO>(body); });
}

}  // namespace velisto
