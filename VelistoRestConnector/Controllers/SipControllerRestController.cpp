#include "VelistoRestConnector/SipControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<SipControllerRestController> SipControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<SipControllerRestController>(
        new SipControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<std::vector<SipAccountResponseDTO>>> SipControllerRestController::getAccounts() {
    return makeAwaitable<std::vector<SipAccountResponseDTO>>(
        [&](auto completion) { getAccounts(std::move(completion)); });
}

void SipControllerRestController::getAccounts(RestCompletion<std::vector<SipAccountResponseDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/sip/accounts");
    performDecoded<std::vector<SipAccountResponseDTO>>(
        op, std::move(completion), listDecoder<SipAccountResponseDTO>());
}

std::future<RestResult<std::vector<SipCodecResponseDTO>>> SipControllerRestController::getCodecs() {
    return makeAwaitable<std::vector<SipCodecResponseDTO>>(
        [&](auto completion) { getCodecs(std::move(completion)); });
}

void SipControllerRestController::getCodecs(RestCompletion<std::vector<SipCodecResponseDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/sip/codecs");
    performDecoded<std::vector<SipCodecResponseDTO>>(op, std::move(completion), listDecoder<SipCodecResponseDTO>());
}

std::future<RestResult<Unit>> SipControllerRestController::deleteProvisioning(SipDeviceModel sipDevice) {
    return makeAwaitable<Unit>([&](auto completion) { deleteProvisioning(sipDevice, std::move(completion)); });
}

void SipControllerRestController::deleteProvisioning(SipDeviceModel sipDevice, RestCompletion<Unit> completion) {
    const auto op =
        operation(Method::delete_, "/api/v1/sip/provisioning/{sipDevice}", {{"sipDevice", raw(sipDevice)}});
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<SipMobileProvisioningResponseDTO>> SipControllerRestController::postProvisioning(
    const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice) {
    return makeAwaitable<SipMobileProvisioningResponseDTO>(
        [&](auto completion) { postProvisioning(requestBody, sipDevice, std::move(completion)); });
}

void SipControllerRestController::postProvisioning(
    const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice, RestCompletion<SipMobileProvisioningResponseDTO> completion) {
    const auto op = withBody(
        operation(Method::post, "/api/v1/sip/provisioning/{sipDevice}", {{"sipDevice", raw(sipDevice)}}), requestBody);
    performDecoded<SipMobileProvisioningResponseDTO>(
        op, std::move(completion), recordDecoder<SipMobileProvisioningResponseDTO>());
}

std::future<RestResult<SipMobileUpdateReadableNameResponseDTO>> SipControllerRestController::putProvisioning(
    const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice) {
    return makeAwaitable<SipMobileUpdateReadableNameResponseDTO>(
        [&](auto completion) { putProvisioning(requestBody, sipDevice, std::move(completion)); });
}

void SipControllerRestController::putProvisioning(
    const SipMobileProvisioningRequestDTO& requestBody, SipDeviceModel sipDevice, RestCompletion<SipMobileUpdateReadableNameResponseDTO> completion) {
    const auto op = withBody(
        operation(Method::put, "/api/v1/sip/provisioning/{sipDevice}", {{"sipDevice", raw(sipDevice)}}), requestBody);
    performDecoded<SipMobileUpdateReadableNameResponseDTO>(
        op, std::move(completion), recordDecoder<SipMobileUpdateReadableNameResponseDTO>());
}

}  // namespace velisto
