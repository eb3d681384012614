#pragma once
// An outgoing OMEMO message as the send path hands it to
// ChatMain::sendOmemoMessage, and the library's message types that choose
// its plain fallback body.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "dazerer/Constants.h"

namespace duzi {

// The message types (MSG_NORMAL, MSG_CMD, MSG_SYNC) are in Constants.h.

// One per-device key of an outgoing OMEMO message.
struct EncryptedKey {
    std::string receiverDeviceId;  // decimal device id
    std::string keyData;           // base64 of the per-device key message
    bool preKey = false;           // the key message opens a new session
};

struct OmemoMsgData_ {
    std::string sender;
    std::string receiver;        // the recipient's JID
    std::string sourceDeviceId;  // the own device id, decimal
    std::string iv;              // base64
    std::unique_ptr<std::string> payload;  // base64 ciphertext; must be present
    std::string messageId;                 // the stanza id
    // Must be present; not sent when empty.
    std::unique_ptr<std::list<std::unique_ptr<EncryptedKey>>> keys;
};

} // namespace duzi
