#pragma once
// What own pre-key provisioning needs from the library's application
// interface: the ratchet store, the XMPP client, the optional REST key
// server and the clock. The application interface implements it; tests use
// an in-memory one.
#include <cstdint>
#include <memory>
#include <string>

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
