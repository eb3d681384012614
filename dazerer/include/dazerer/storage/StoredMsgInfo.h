#pragma once
// One stored message row as the temporary-message table of the ratchet store
// and the received-raw-message store hand it to the command queue.

#include <cstdint>
#include <string>

namespace duzi {

struct StoredMsgInfo {
    std::string rawMsgData;   // TempMsg: messageData; receivedRaw: rawData (bytes)
    std::string uid;          // TempMsg: supplementData; receivedRaw: uid
    std::string displayName;  // receivedRaw only
    int64_t sequence = 0;
    int32_t msgType = 0;      // TempMsg only
};

} // namespace duzi
