#pragma once
// What own pre-key provisioning needs from the library's application
// interface: the ratchet store, the XMPP client, the optional REST key
// server and the clock. The application interface implements it; tests use
// an in-memory one.
#include <cstdint>
#include <memory>
#include <string>

#include <utility>

#include "dazerer/Constants.h"
#include "dazerer/ServerDeviceInfoData.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/keymanagment/PreKeys.h"

namespace duzi {

class ChatMain;
class DhPublicKey;
class SQLiteStoreConv;

// The REST key server's bundle upload.
class RestKeyServer {
public:
    virtual ~RestKeyServer() = default;
    // SUCCESS or a negative REST code.
    virtual int32_t updateKeyBundle(const std::string& deviceId, const DhPublicKey& identityKey,
                                    std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                                    std::unique_ptr<PreKeys::PreKeyList>& preKeys) = 0;
    // Registers a device (identity public key for both keys); SUCCESS or a
    // negative code.
    virtual int32_t initializeUserData(const std::string& /*userName*/, const std::string& /*authorization*/,
                                       const std::string& /*deviceId*/, const std::string& /*deviceName*/,
                                       const std::string& /*hwIdentifier*/, const DhPublicKey& /*identityKey*/,
                                       const DhPublicKey& /*secondKey*/)
    {
        return NOT_INITIALIZED;
    }
    virtual int32_t removeDeviceIdFromServer(const std::string& /*deviceId*/) { return NOT_INITIALIZED; }
    // A user's device list, read by the user's local part: (SUCCESS, list),
    // or (a negative code, null). A server without lists answers no list.
    virtual std::pair<int32_t, std::unique_ptr<DeviceInfoList>> readDeviceList(const std::string& /*userName*/)
    {
        return {NOT_INITIALIZED, nullptr};
    }
    // One partner device's bundle: (SUCCESS, bundle) or (a negative code,
    // null). A bundle may lack the signed pre-key.
    virtual std::pair<int32_t, std::unique_ptr<KeyProvisioning::KeyBundleOmemo>> readKeyBundle(
        const std::string& /*userName*/, const std::string& /*deviceId*/)
    {
        return {NOT_INITIALIZED, nullptr};
    }
};

class KeyProvisioningHost {
public:
    virtual ~KeyProvisioningHost() = default;
    virtual SQLiteStoreConv& getStore() = 0;
    virtual bool hasXmppClient() const = 0;
    virtual ChatMain& xmppClient() = 0;
    virtual bool hasRestServer() const = 0;
    virtual RestKeyServer& restServer() = 0;
    // Seconds since 1970; tests move it by hand.
    virtual int64_t currentTimeSeconds() const = 0;
};

} // namespace duzi
