#pragma once
// Server call history ("/api/v1/call-histories") and the live calls of an
// extension ("/api/v1/participants/extensions/{extension}/callinfos").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

struct CallHistoryResponseDTO {
    std::int64_t callerHistoryID{};
    std::string date{};  // "yyyy-MM-dd'T'HH:mm:ss", UTC; read by the application
    std::int64_t duration{};
    bool enumCall{};
    bool invisible{};
    std::string jabberID{};
    std::string jabberName{};
    std::string name{};
    std::string number{};
    bool privateCall{};
    bool read{};
    CallHistoryStatusModel status{};
    std::string transferFrom{};
    std::string transferTo{};
};

// Marks one history entry read or hides it.
struct CallHistoryUpdateRequestDTO {
    bool invisible{};
    bool read{};
};

struct CallerInfoDTO {
    std::optional<std::string> channel{};
    std::optional<std::string> name{};
    std::optional<std::string> number{};
};

struct CallInfoDTO {
    std::optional<CallDirection> callDirection{};
    std::optional<std::int64_t> callTimeSeconds{};
    std::optional<CallerInfoDTO> callerA{};
    std::optional<CallerInfoDTO> callerB{};
    std::optional<bool> forbidden{};
    std::optional<LineStatus> lineStatus{};
    std::optional<std::string> sipUserName{};
};

struct CallInfoResponseDTO {
    std::optional<std::vector<CallInfoDTO>> callInfos{};
};

}  // namespace velisto
