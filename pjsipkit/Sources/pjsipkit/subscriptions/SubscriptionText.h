#pragma once
// Texts the subscription manager writes into its log lines.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPStack.h>

#include <string>

namespace sip {

// The engine's subscription state under the names the logs use.
inline const char* subStateName(StackSubscriptionState state) {
    switch (state) {
        case StackSubscriptionState::null: return "NULL";
        case StackSubscriptionState::sent: return "PJSIP_EVSUB_STATE_SENT";
        case StackSubscriptionState::accepted: return "PJSIP_EVSUB_STATE_ACCEPTED";
        case StackSubscriptionState::pending: return "PJSIP_EVSUB_STATE_PENDING";
        case StackSubscriptionState::active: return "PJSIP_EVSUB_STATE_ACTIVE";
        case StackSubscriptionState::terminated: return "PJSIP_EVSUB_STATE_TERMINATED";
        case StackSubscriptionState::unknown: break;
    }
    return "PJSIP_EVSUB_STATE_UNKNOWN";
}

inline std::string resultText(const Result<void>& result) {
    return result.ok() ? "success" : "failure(" + result.error().description() + ")";
}

}  // namespace sip
