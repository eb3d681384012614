#pragma once
// The messaging library's abstract XMPP client. Only the operations that the
// library's lower layers call are declared so far; the XMPP transport adds
// the rest of the interface with its implementation.
#include <list>
#include <memory>
#include <string>

#include "dazerer/keymanagment/PreKeys.h"

namespace duzi {

class DhPublicKey;

class ChatMain {
public:
    virtual ~ChatMain() = default;

    // Publishes this device's key bundle (identity public key, signed
    // pre-key, one-time pre-keys); true when it was published.
    virtual bool updateKeyBundle(const std::string& deviceId, const DhPublicKey& identityKey,
                                 std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                                 std::unique_ptr<PreKeys::PreKeyList>& preKeys) = 0;
};

} // namespace duzi
