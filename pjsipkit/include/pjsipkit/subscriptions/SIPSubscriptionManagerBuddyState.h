#pragma once
// The phone state of a watched number as the application receives it.

#include <cstdint>
#include <optional>

namespace sip {

enum class SIPSubscriptionManagerBuddyState : std::int64_t {
    unknown = 0,
    available = 1,
    unavailable = 2,
    ringing = 3,
    offline = 4,
};

// None above 4 (and below 0).
std::optional<SIPSubscriptionManagerBuddyState> buddyState(std::int64_t rawValue);
// "unknown", "ready(available)", "onPhone(unavailable)", "ringing", "offline".
const char* description(SIPSubscriptionManagerBuddyState state);

}  // namespace sip
