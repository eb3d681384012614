#pragma once
// The chat encryption key server: this user's devices, their key counts and
// key uploads, and a key bundle of another user's device.

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/SecureMessagingDTOs.h"

namespace velisto {

class SecureMessagingDeviceControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<SecureMessagingDeviceControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<SecureMessagingNumberOfPreKeysResponseDTO>> getDevicesNumberOfKeys(
        const std::string& deviceId);
    void getDevicesNumberOfKeys(
        const std::string& deviceId, RestCompletion<SecureMessagingNumberOfPreKeysResponseDTO> completion);

    std::future<RestResult<Unit>> deleteDevices(const std::string& deviceId);
    void deleteDevices(const std::string& deviceId, RestCompletion<Unit> completion);

    std::future<RestResult<Unit>> postDevices(
        const SecureMessagingDeviceKeysPostRequestDTO& requestBody, const std::string& deviceId);
    void postDevices(
        const SecureMessagingDeviceKeysPostRequestDTO& requestBody, const std::string& deviceId, RestCompletion<Unit> completion);

    std::future<RestResult<Unit>> putDevices(
        const SecureMessagingDeviceUpdatePutRequestDTO& requestBody, const std::string& deviceId);
    void putDevices(
        const SecureMessagingDeviceUpdatePutRequestDTO& requestBody, const std::string& deviceId, RestCompletion<Unit> completion);

    std::future<RestResult<SecureMessagingDevicesResponseDTO>> getDevices(const std::string& userName);
    void getDevices(const std::string& userName, RestCompletion<SecureMessagingDevicesResponseDTO> completion);

    std::future<RestResult<Unit>> postDevices(const SecureMessagingDevicePostRequestDTO& requestBody);
    void postDevices(const SecureMessagingDevicePostRequestDTO& requestBody, RestCompletion<Unit> completion);

    std::future<RestResult<SecureMessagingKeyBundleResponseDTO>> postKeyBundles(
        const std::string& userName, const std::string& omemoDeviceId);
    void postKeyBundles(
        const std::string& userName, const std::string& omemoDeviceId, RestCompletion<SecureMessagingKeyBundleResponseDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
