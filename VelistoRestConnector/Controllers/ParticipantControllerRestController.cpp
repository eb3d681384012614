#include "VelistoRestConnector/ParticipantControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

namespace {

RestOperation listOperation(const std::optional<std::string>& number) {
    return operation(Method::get, "/api/v1/participants", {}, QueryItems{{"number", number}});
}

}  // namespace

std::shared_ptr<ParticipantControllerRestController> ParticipantControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<ParticipantControllerRestController>(
        new ParticipantControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<CallInfoResponseDTO>> ParticipantControllerRestController::getExtensionsCallinfos(
    const std::string& ext) {
    return makeAwaitable<CallInfoResponseDTO>(
        [&](auto completion) { getExtensionsCallinfos(ext, std::move(completion)); });
}

void ParticipantControllerRestController::getExtensionsCallinfos(
    const std::string& ext, RestCompletion<CallInfoResponseDTO> completion) {
    const auto op =
        operation(Method::get, "/api/v1/participants/extensions/{extension}/callinfos", {{"extension", ext}});
    performDecoded<CallInfoResponseDTO>(op, std::move(completion), recordDecoder<CallInfoResponseDTO>());
}

std::future<RestResult<std::vector<ParticipantResponseDTO>>> ParticipantControllerRestController::get(
    const std::optional<std::string>& number) {
    return makeAwaitable<std::vector<ParticipantResponseDTO>>(
        [&](auto completion) { get(number, std::move(completion)); });
}

void ParticipantControllerRestController::get(
    const std::optional<std::string>& number, RestCompletion<std::vector<ParticipantResponseDTO>> completion) {
    performDecoded<std::vector<ParticipantResponseDTO>>(
        listOperation(number), std::move(completion), listDecoder<ParticipantResponseDTO>());
}

void ParticipantControllerRestController::get(const std::optional<std::string>& number,
                                              std::function<void(ParticipantResponseDTO&&)> each,
                                              RestCompletion<std::size_t> completion) {
    performDecoded<std::size_t>(listOperation(number), std::move(completion),
                                listEachDecoder<ParticipantResponseDTO>(std::move(each)));
}

}  // namespace velisto
