#pragma once
// A partner device's key bundle as handed to session set-up. Absent keys are
// empty pointers; an id of 0 means "none".
#include <cstdint>
#include <memory>
#include <string>

#include "dazerer/DhPublicKey.h"

namespace duzi {

struct KeyBundle {
    std::unique_ptr<const DhPublicKey> identityKey;
    std::unique_ptr<const DhPublicKey> preKey;        // one-time pre-key
    std::unique_ptr<const DhPublicKey> signedPreKey;
    std::unique_ptr<std::string> signature;           // of signedPreKey's encoded form, 64 bytes
    int32_t preKeyId = 0;
    int32_t signedPreKeyId = 0;
};

} // namespace duzi
