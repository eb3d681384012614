#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<PhoneBookPrivateControllerRestController> PhoneBookPrivateControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<PhoneBookPrivateControllerRestController>(
        new PhoneBookPrivateControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<Unit>> PhoneBookPrivateControllerRestController::delete_(std::int64_t phoneBookId) {
    return makeAwaitable<Unit>([&](auto completion) { delete_(phoneBookId, std::move(completion)); });
}

void PhoneBookPrivateControllerRestController::delete_(std::int64_t phoneBookId, RestCompletion<Unit> completion) {
    const auto op =
        operation(Method::delete_, "/api/v1/phonebook-private/{phoneBookId}", {{"phoneBookId", decimal(phoneBookId)}});
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<PhoneBookPrivateResponseDTO>> PhoneBookPrivateControllerRestController::put(
    const PhoneBookPrivateRequestDTO& requestBody, std::int64_t phoneBookId) {
    return makeAwaitable<PhoneBookPrivateResponseDTO>(
        [&](auto completion) { put(requestBody, phoneBookId, std::move(completion)); });
}

void PhoneBookPrivateControllerRestController::put(
    const PhoneBookPrivateRequestDTO& requestBody, std::int64_t phoneBookId, RestCompletion<PhoneBookPrivateResponseDTO> completion) {
    const auto op = withBody(
        operation(Method::put, "/api/v1/phonebook-private/{phoneBookId}", {{"phoneBookId", decimal(phoneBookId)}}), requestBody);
    performDecoded<PhoneBookPrivateResponseDTO>(
        op, std::move(completion), recordDecoder<PhoneBookPrivateResponseDTO>());
}

std::future<RestResult<std::vector<PhoneBookPrivateResponseDTO>>> PhoneBookPrivateControllerRestController::get() {
    return makeAwaitable<std::vector<PhoneBookPrivateResponseDTO>>(
        [&](auto completion) { get(std::move(completion)); });
}

void PhoneBookPrivateControllerRestController::get(
    RestCompletion<std::vector<PhoneBookPrivateResponseDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/phonebook-private");
    performDecoded<std::vector<PhoneBookPrivateResponseDTO>>(
        op, std::move(completion), listDecoder<PhoneBookPrivateResponseDTO>());
}

std::future<RestResult<PhoneBookPrivateResponseDTO>> PhoneBookPrivateControllerRestController::post(
    const PhoneBookPrivateRequestDTO& requestBody) {
    return makeAwaitable<PhoneBookPrivateResponseDTO>(
        [&](auto completion) { post(requestBody, std::move(completion)); });
}

void PhoneBookPrivateControllerRestController::post(
    const PhoneBookPrivateRequestDTO& requestBody, RestCompletion<PhoneBookPrivateResponseDTO> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/phonebook-private"), requestBody);
    performDecoded<PhoneBookPrivateResponseDTO>(
        op, std::move(completion), recordDecoder<PhoneBookPrivateResponseDTO>());
}

}  // namespace velisto
