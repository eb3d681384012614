#pragma once
// Records that the engine's operations hand to their callers; the caller owns
// each record and its texts.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "dazerer/ServerDeviceInfoData.h"

namespace duzi {

// One prepared secure message: its transport id and the receiving device ids
// joined by "|" (the address for a plain message).
struct PreparedMessageData {
    uint64_t transportId = 0;
    std::string receiverInfo;
};
using PreparedMessageList = std::list<std::unique_ptr<PreparedMessageData>>;

// One device as the ratchet store knows it; every field may be absent.
struct DeviceInfoData {
    std::unique_ptr<std::string> identityKey;
    std::unique_ptr<std::string> deviceId;
    std::unique_ptr<std::string> deviceName;
    std::unique_ptr<std::string> creationTime;
    std::unique_ptr<std::string> lastEncryptionTime;
    std::unique_ptr<std::string> lastDecryptionTime;
};
// Named apart from the XMPP client's DeviceInfoList (devices as a server
// lists them), which the same namespace already holds.
using DeviceInfoDataList = std::list<std::unique_ptr<DeviceInfoData>>;

using ServerDeviceList = std::list<std::unique_ptr<ServerDeviceInfoData_>>;

} // namespace duzi
