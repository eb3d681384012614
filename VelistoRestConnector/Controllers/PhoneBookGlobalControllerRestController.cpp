#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

namespace {

RestOperation searchOperation(const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression) {
    return operation(Method::get, "/api/v1/phonebook-global", {}, QueryItems{{"firstName", firstName}, {"lastName", lastName}, {"company", company}, {"city", city}, {"phoneNumber", phoneNumber}, {"simpleSearchExpression", simpleSearchExpression}});
}

}  // namespace

std::shared_ptr<PhoneBookGlobalControllerRestController> PhoneBookGlobalControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<PhoneBookGlobalControllerRestController>(
        new PhoneBookGlobalControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<std::vector<PhoneBookGlobalResponseDTO>>> PhoneBookGlobalControllerRestController::get(
    const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression) {
    return makeAwaitable<std::vector<PhoneBookGlobalResponseDTO>>(
        [&](auto completion) { get(firstName, lastName, company, city, phoneNumber, simpleSearchExpression, std::move(completion)); });
}

void PhoneBookGlobalControllerRestController::get(
    const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression, RestCompletion<std::vector<PhoneBookGlobalResponseDTO>> completion) {
    const auto op = searchOperation(firstName, lastName, company, city, phoneNumber, simpleSearchExpression);
    performDecoded<std::vector<PhoneBookGlobalResponseDTO>>(
        op, std::move(completion), listDecoder<PhoneBookGlobalResponseDTO>());
}

void PhoneBookGlobalControllerRestController::get(
    const std::optional<std::string>& firstName, const std::optional<std::string>& lastName, const std::optional<std::string>& company, const std::optional<std::string>& city, const std::optional<std::string>& phoneNumber, const std::optional<std::string>& simpleSearchExpression,
    std::function<void(PhoneBookGlobalResponseDTO&&)> each, RestCompletion<std::size_t> completion) {
    const auto op = searchOperation(firstName, lastName, company, city, phoneNumber, simpleSearchExpression);
    performDecoded<std::size_t>(op, std::move(completion), listEachDecoder<PhoneBookGlobalResponseDTO>(std::move(each)));
}

}  // namespace velisto
