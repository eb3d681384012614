#pragma once
// The engine's client of the REST key server. It performs no HTTP itself:
// every request goes, as a path relative to the key server, a method and a
// body, to the HTTP callback that the creator gives, which answers the HTTP
// status and the response body.
//
// Status convention: 400 or more is a failed request whose response is the
// server's error body; a negative status means no HTTP exchange took place
// and fails with REST_NOT_AVAILABLE; anything else is success.
//
// Threads: no lock of its own; each call blocks its caller until the callback
// returns. Errors: library codes (Constants.h), never thrown. Responses are
// read with bounded size and depth; the server's error text reaches only the
// log.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dazerer/keymanagment/KeyProvisioningHost.h"

namespace duzi {

// (path, method, body, out: response) -> HTTP status, or negative without HTTP.
using HTTP_FUNC = std::function<int32_t(const std::string&, const std::string&, const std::string&, std::string&)>;

class RestServerInterfaceImpl : public RestKeyServer {
public:
    explicit RestServerInterfaceImpl(HTTP_FUNC httpHelper) : httpHelper_(std::move(httpHelper)) {}

    int32_t initializeUserData(const std::string& userName, const std::string& authorization,
                               const std::string& deviceId, const std::string& deviceName,
                               const std::string& hwIdentifier, const DhPublicKey& identityKey,
                               const DhPublicKey& secondKey) override;
    std::pair<int32_t, std::unique_ptr<DeviceInfoList>> readDeviceList(const std::string& userName) override;
    // Not offered by the server: always REST_CODE_ERROR_BASE, nothing sent.
    int32_t updateUserData(const std::string& first, const std::string& second);
    int32_t removeDeviceIdFromServer(const std::string& deviceId) override;
    int32_t updateKeyBundle(const std::string& deviceId, const DhPublicKey& identityKey,
                            std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                            std::unique_ptr<PreKeys::PreKeyList>& preKeys) override;
    std::pair<int32_t, std::unique_ptr<KeyProvisioning::KeyBundleOmemo>> readKeyBundle(
        const std::string& userName, const std::string& deviceId) override;
    // 0 or more, or a library code.
    int32_t getNumberAvailablePreKeys(const std::string& deviceId);

    static int32_t mapErrorCodes(int32_t status);

private:
    // SUCCESS with the body in response, or the failure's code (logged).
    int32_t request(const std::string& path, const std::string& method, const std::string& body,
                    std::string& response, const std::string& userText);

    HTTP_FUNC httpHelper_;
};

} // namespace duzi
