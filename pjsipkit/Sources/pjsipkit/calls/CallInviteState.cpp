/*
 * Translates between CallInviteState and the numbers used around it. Raw values map one to one and
 * can fail, stack numbers fall back to null, and engine states are folded from many into the seven
 * values here.
 */
#include <pjsipkit/calls/CallInviteState.h>

namespace sip {

// The bounds have to match the enum's values, 0 to 6, since the cast itself checks nothing. 7 or
// -1 gives nullopt.
std::optional<CallInviteState> callInviteStateFromRawValue(std::int32_t rawValue) {
    if (rawValue < 0 || rawValue > 6) return std::nullopt;
    return static_cast<CallInviteState>(rawValue);
}

// Unlike the raw value conversion this can't report a bad number: 0, -1 and 7 all become null.
CallInviteState callInviteStateFromStackNumber(std::int32_t number) {
    if (number < 1 || number > 6) return CallInviteState::null;
    return static_cast<CallInviteState>(number);
}

// Holding is not visible in the result: 10 (Paused) and 8 (StreamsRunning) both give confirmed,
// and the hold itself travels in StackCallInfo::onHold. Since Call::callEnded latches on
// disconnected, only final states may map to it.
CallInviteState callInviteStateForEngineState(std::int32_t engineState) {
    // liblinphone's LinphoneCallState numbering (stable across its releases).
    switch (engineState) {
        case 0: return CallInviteState::null;            // Idle
        case 1: return CallInviteState::incoming;        // IncomingReceived
        case 2: return CallInviteState::incoming;        // PushIncomingReceived
        case 3:                                          // OutgoingInit
        case 4: return CallInviteState::calling;         // OutgoingProgress
        case 5:                                          // OutgoingRinging
        case 6:                                          // OutgoingEarlyMedia
        case 17:                                         // IncomingEarlyMedia
        case 20:                                         // EarlyUpdatedByRemote
        case 21: return CallInviteState::early;          // EarlyUpdating
        case 7: return CallInviteState::connecting;      // Connected
        case 8:                                          // StreamsRunning
        case 9:                                          // Pausing
        case 10:                                         // Paused
        case 11:                                         // Resuming
        case 12:                                         // Referred
        case 15:                                         // PausedByRemote
        case 16:                                         // UpdatedByRemote
        case 18: return CallInviteState::confirmed;      // Updating
        case 13:                                         // Error
        case 14:                                         // End
        case 19: return CallInviteState::disconnected;   // Released
        // An unknown number becomes null rather than disconnected, so it doesn't end the call.
        default: return CallInviteState::null;
    }
}

const char* callInviteStateName(CallInviteState state) {
    switch (state) {
        case CallInviteState::null: return "null";
        case CallInviteState::calling: return "calling";
        case CallInviteState::incoming: return "incoming";
        case CallInviteState::early: return "early";
        case CallInviteState::connecting: return "connecting";
        case CallInviteState::confirmed: return "confirmed";
        case CallInviteState::disconnected: return "disconnected";
    }
    // Reached only by a value outside the enum, for instance after an unchecked cast.
    return "null";
}

}  // namespace sip
