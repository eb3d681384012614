#pragma once
// What the chat engine's start needs to know about this device.

#include <string>

namespace dazererkit {

class ExtendedSetupData {
public:
    ExtendedSetupData(std::string deviceName, std::string hardwareIdentifier, bool useHTTPHandler)
        : deviceName(std::move(deviceName)), hardwareIdentifier(std::move(hardwareIdentifier)),
          useHTTPHandler(useHTTPHandler) {}

    std::string deviceName;
    std::string hardwareIdentifier;
    // Attach a REST key-server client whose requests go through the bridge's
    // HTTP block.
    bool useHTTPHandler;
};

}  // namespace dazererkit
