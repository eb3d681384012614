#pragma once
// One device of a user as a server lists it. A new record holds every field
// absent.

#include <optional>
#include <string>

namespace dazererkit {

struct ServerDeviceInfo {
    std::optional<std::string> deviceId;
    std::optional<std::string> deviceName;
    std::optional<std::string> creationTime;
    std::optional<std::string> hwIdentifier;  // the device's hardware identifier
};

}  // namespace dazererkit
