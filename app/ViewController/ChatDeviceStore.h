#pragma once
// The chat engine's device operations the device screens use: the own chat
// user, rescanning a user's devices, this installation's device, a user's
// devices, removing a device with its key bundle, and renewing a device's
// keys. The program's store hands each call to the shared chat service's
// engine; screen tests put a scripted store in its place. Called from
// background queues (reads and rescans) and the main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/DeviceInfo.h"

namespace app {

class ChatDeviceStore {
public:
    virtual ~ChatDeviceStore() = default;
    // None while the chat engine is not started.
    virtual std::optional<std::string> ownUser() = 0;
    virtual void rescanUserDevices(const std::optional<std::string>& user) = 0;
    virtual std::optional<dazererkit::DeviceInfo> ownDeviceInfo() = 0;
    virtual std::vector<dazererkit::DeviceInfo> deviceInfo(const std::optional<std::string>& user) = 0;
    virtual void removeDeviceAndPrekeyBundle(const std::optional<std::string>& deviceID) = 0;
    virtual void rekeyDevice(const std::string& userId, const std::string& deviceId) = 0;
};

// The store over the shared chat service's engine (nothing happens and
// nothing is read while there is none).
std::shared_ptr<ChatDeviceStore> programChatDeviceStore();

}  // namespace app
