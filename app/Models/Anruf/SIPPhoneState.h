#pragma once
// A number's SIP phone state (busy-lamp state), as the phone-state manager
// publishes it per number, and its mapping from the SIP layer's buddy state.

#include <cstdint>
#include <string_view>

#include "pjsipkit/subscriptions/SIPSubscriptionManagerBuddyState.h"

namespace app {

enum class SIPPhoneState : std::uint8_t { ringing, unavailable, offline, alien, available };

// "phoneState.ringing", "phoneState.onPhone", "phoneSate.offline", "phoneSate.alien", "phoneSate.available".
std::string_view logText(SIPPhoneState state);
SIPPhoneState phoneStateForBuddyState(sip::SIPSubscriptionManagerBuddyState state);

}  // namespace app
