#pragma once
// One device of a user as a server lists it.

#include <optional>
#include <string>

namespace dazererkit {

struct ServerDeviceInfo {
    std::optional<std::string> deviceId;
    std::optional<std::string> deviceName;
    std::optional<std::string> creationTime;
    std::optional<std::string> hwIdentifier;
};

}  // namespace dazererkit
