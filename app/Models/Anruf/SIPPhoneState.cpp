/*
 * Maps the SIP layer's buddy states to phone states, and phone states to their log text. In both
 * steps a value that no case names ends as alien.
 */
#include "app/Models/Anruf/SIPPhoneState.h"

namespace app {

std::string_view logText(SIPPhoneState state) {
    switch (state) {
        case SIPPhoneState::ringing: return "phoneState.ringing";
        case SIPPhoneState::unavailable: return "phoneState.onPhone";
        case SIPPhoneState::offline: return "phoneSate.offline";
        case SIPPhoneState::alien: return "phoneSate.alien";
        case SIPPhoneState::available: return "phoneSate.available";
    }
    return "phoneSate.alien";
}

SIPPhoneState phoneStateForBuddyState(sip::SIPSubscriptionManagerBuddyState state) {
    using B = sip::SIPSubscriptionManagerBuddyState;
    switch (state) {
        // The phone-state manager reads alien as "nothing known" and turns it into offline when it
        // next builds its table.
        case B::unknown: return SIPPhoneState::alien;
        case B::available: return SIPPhoneState::available;
        case B::unavailable: return SIPPhoneState::unavailable;
        case B::ringing: return SIPPhoneState::ringing;
        case B::offline: return SIPPhoneState::offline;
    }
    return SIPPhoneState::alien;
}

}  // namespace app
