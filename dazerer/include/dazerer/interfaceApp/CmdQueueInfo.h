#pragma once
// One job of the engine's command queue. The queue owns a job from the moment
// it is added until the job has run (or was discarded by a stop).
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace duzi {

// Job codes. 4 is a retry trigger that only takes and releases the database
// write lock; 5 and 6 are never created and run like it.
enum CommandCodes : int32_t {
    SendMessage = 1,
    ReceivedRawData = 2,
    ReceivedTempMsg = 3,
    CheckForRetry = 4,
    ReKeyDevice = 7,
    ReScanUserDevices = 8,
    SyncRestServer = 9,
    StopCommandThread = 10,
    // A sent message came back refused; text1 is the send status report.
    SendRefused = 11,
};

// Completion action of a send job (its intValue), signalled after its report.
enum SendCallbackAction : int32_t {
    NoAction = 0,
    ReKeyDone = 1,
    ReScanDone = 2,
    SyncDone = 3,
};

struct CmdQueueInfo_ {
    int32_t command = 0;
    std::string text1;
    std::string text2;
    std::string text3;
    std::string text4;
    std::string text5;
    std::string text6;
    std::string text7;
    std::unique_ptr<std::list<std::string>> deviceIds;
    std::unique_ptr<std::list<std::string>> siblingDeviceIds;
    uint64_t transportMsgId = 0;
    int64_t sequence = 0;
    int32_t intValue = 0;
    bool toSibling = false;
};

using CmdQueueList = std::list<std::unique_ptr<CmdQueueInfo_>>;

} // namespace duzi
