#include "VelistoRestConnector/SecureMessagingDeviceControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<SecureMessagingDeviceControllerRestController> SecureMessagingDeviceControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<SecureMessagingDeviceControllerRestController>(
        new SecureMessagingDeviceControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<SecureMessagingNumberOfPreKeysResponseDTO>> SecureMessagingDeviceControllerRestController::getDevicesNumberOfKeys(
    const std::string& deviceId) {
    return makeAwaitable<SecureMessagingNumberOfPreKeysResponseDTO>(
        [&](auto completion) { getDevicesNumberOfKeys(deviceId, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::getDevicesNumberOfKeys(
    const std::string& deviceId, RestCompletion<SecureMessagingNumberOfPreKeysResponseDTO> completion) {
    const auto op =
        operation(Method::get, "/api/v1/secure-messaging/devices/{deviceId}/number-of-keys", {{"deviceId", deviceId}});
    performDecoded<SecureMessagingNumberOfPreKeysResponseDTO>(
        op, std::move(completion), recordDecoder<SecureMessagingNumberOfPreKeysResponseDTO>());
}

std::future<RestResult<Unit>> SecureMessagingDeviceControllerRestController::deleteDevices(
    const std::string& deviceId) {
    return makeAwaitable<Unit>([&](auto completion) { deleteDevices(deviceId, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::deleteDevices(
    const std::string& deviceId, RestCompletion<Unit> completion) {
    const auto op =
        operation(Method::delete_, "/api/v1/secure-messaging/devices/{deviceId}", {{"deviceId", deviceId}});
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<Unit>> SecureMessagingDeviceControllerRestController::postDevices(
    const SecureMessagingDeviceKeysPostRequestDTO& requestBody, const std::string& deviceId) {
    return makeAwaitable<Unit>([&](auto completion) { postDevices(requestBody, deviceId, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::postDevices(
    const SecureMessagingDeviceKeysPostRequestDTO& requestBody, const std::string& deviceId, RestCompletion<Unit> completion) {
    const auto op = withBody(
        operation(Method::post, "/api/v1/secure-messaging/devices/{deviceId}", {{"deviceId", deviceId}}), requestBody);
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<Unit>> SecureMessagingDeviceControllerRestController::putDevices(
    const SecureMessagingDeviceUpdatePutRequestDTO& requestBody, const std::string& deviceId) {
    return makeAwaitable<Unit>([&](auto completion) { putDevices(requestBody, deviceId, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::putDevices(
    const SecureMessagingDeviceUpdatePutRequestDTO& requestBody, const std::string& deviceId, RestCompletion<Unit> completion) {
    const auto op = withBody(
        operation(Method::put, "/api/v1/secure-messaging/devices/{deviceId}", {{"deviceId", deviceId}}), requestBody);
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<SecureMessagingDevicesResponseDTO>> SecureMessagingDeviceControllerRestController::getDevices(
    const std::string& userName) {
    return makeAwaitable<SecureMessagingDevicesResponseDTO>(
        [&](auto completion) { getDevices(userName, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::getDevices(
    const std::string& userName, RestCompletion<SecureMessagingDevicesResponseDTO> completion) {
    const auto op =
        operation(Method::get, "/api/v1/secure-messaging/devices", {}, QueryItems{{"userName", userName}});
    performDecoded<SecureMessagingDevicesResponseDTO>(
        op, std::move(completion), recordDecoder<SecureMessagingDevicesResponseDTO>());
}

std::future<RestResult<Unit>> SecureMessagingDeviceControllerRestController::postDevices(
    const SecureMessagingDevicePostRequestDTO& requestBody) {
    return makeAwaitable<Unit>([&](auto completion) { postDevices(requestBody, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::postDevices(
    const SecureMessagingDevicePostRequestDTO& requestBody, RestCompletion<Unit> completion) {
    const auto op = withBody(operation(Method::post, "/api/v1/secure-messaging/devices"), requestBody);
    performStatusOnly(op, std::move(completion));
}

std::future<RestResult<SecureMessagingKeyBundleResponseDTO>> SecureMessagingDeviceControllerRestController::postKeyBundles(
    const std::string& userName, const std::string& omemoDeviceId) {
    return makeAwaitable<SecureMessagingKeyBundleResponseDTO>(
        [&](auto completion) { postKeyBundles(userName, omemoDeviceId, std::move(completion)); });
}

void SecureMessagingDeviceControllerRestController::postKeyBundles(
    const std::string& userName, const std::string& omemoDeviceId, RestCompletion<SecureMessagingKeyBundleResponseDTO> completion) {
    const auto op =
        operation(Method::post, "/api/v1/secure-messaging/key-bundles", {}, QueryItems{{"userName", userName}, {"omemoDeviceId", omemoDeviceId}});
    performDecoded<SecureMessagingKeyBundleResponseDTO>(
        op, std::move(completion), recordDecoder<SecureMessagingKeyBundleResponseDTO>());
}

}  // namespace velisto
