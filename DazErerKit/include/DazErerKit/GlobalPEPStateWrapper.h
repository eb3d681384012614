#pragma once
// A user's global status as loaded from the global-status node.

#include <cstdint>
#include <optional>
#include <string>

#include "DazErerKit/ChatDate.h"

namespace dazererkit {

struct GlobalPEPStateWrapper {
    std::optional<std::string> message;       // the chosen status text; none when empty
    int32_t state = 0;                         // 0 unknown, 1 online, 2 away, 3 do not disturb
    int32_t autoState = 0;                     // the same range
    std::optional<std::string> autoMessage;   // none when empty
    std::optional<ChatDate> autoStatusValidUntil;
    int32_t phoneState = 0;                    // 0 unknown, 1 free, 2 on a call
    std::optional<ChatDate> phoneStatusValidUntil;
    int32_t errorStatus = 0;                   // the negative code of a failed read, else 0
};

}  // namespace dazererkit
