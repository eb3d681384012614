#pragma once
// The state of a call's INVITE session as the call layer numbers it, and the
// mapping from the engine's call states onto it.

#include <cstdint>
#include <optional>

namespace sip {

enum class CallInviteState : std::int32_t {
    null = 0,          // no INVITE session yet
    calling = 1,       // outgoing INVITE sent
    incoming = 2,      // incoming INVITE received, not answered
    early = 3,         // provisional answer with a tag (early dialog)
    connecting = 4,    // answered, waiting for the ACK
    confirmed = 5,     // the call is up
    disconnected = 6,  // the session has ended
};

// The case for 0..6, none for any other value.
std::optional<CallInviteState> callInviteStateFromRawValue(std::int32_t rawValue);
// The invite-state number 1..6 as its case; every other number is `null`.
CallInviteState callInviteStateFromStackNumber(std::int32_t number);
// The engine's call state (liblinphone's LinphoneCallState value) as an
// invite state: idle -> null, outgoing init/progress -> calling, incoming
// received -> incoming, ringing/early media -> early, connected ->
// connecting, streams running/paused/updating -> confirmed,
// end/error/released -> disconnected.
CallInviteState callInviteStateForEngineState(std::int32_t engineState);
// The case name, for log lines and descriptions.
const char* callInviteStateName(CallInviteState state);

}  // namespace sip
