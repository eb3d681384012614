#pragma once
// One messaging device of a user as the library keeps it.

#include <optional>
#include <string>

namespace dazererkit {

struct DeviceInfo {
    std::optional<std::string> identityKey;  // identity public key, base64
    std::optional<std::string> deviceId;
    std::optional<std::string> deviceName;
    std::optional<std::string> creationTime;
    std::optional<std::string> lastEncryptionTime;
    std::optional<std::string> lastDecryptionTime;
};

}  // namespace dazererkit
