#pragma once
// A user's global status: the chosen status with its text, the automatic
// status with its text and expiry, and the phone status with its expiry.
#include <cstdint>
#include <memory>
#include <string>

namespace duzi {

struct GlobalStatusData_ {
    // 0 unknown, 1 online, 2 away, 3 do not disturb; after a failed load a
    // negative library code.
    int32_t status = 0;
    int32_t autoStatus = 0;
    // 0 unknown, 1 free, 2 on a call.
    int32_t phoneStatus = 0;
    // Milliseconds since 1970 UTC; 0 for none.
    int64_t autoValidUntil = 0;
    int64_t phoneValidUntil = 0;
    std::unique_ptr<std::string> statusMessage = std::make_unique<std::string>();
    std::unique_ptr<std::string> autoMessage = std::make_unique<std::string>();
    // The bare JID that the item names as its owner.
    std::unique_ptr<std::string> owner = std::make_unique<std::string>();
};

} // namespace duzi
