/*
 * Turns a text key into English display wording by scanning a small compile-time table from the
 * top.
 */
#include "SIPStringTable.h"

#include <array>
#include <utility>

namespace sip {

namespace {

// English texts; the keys are fixed, the wording is ours.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTable{{
    {"Unknown", "Unknown"},
    {"call_failed_reason_registration", "The account is not registered."},
    {"IDS_CALL_END_REASON_ENDED_BY_Q931_CAUSE", "Call ended by the network."},
    {"IDS_CALL_END_REASON_ENDED_BY_SECURITY_DENIAL", "Call refused: not authorised."},
    {"IDS_CALL_END_REASON_ENDED_BY_REFUSAL", "Call declined."},
    {"IDS_CALL_END_REASON_ENDED_BY_NO_USER", "Number not found."},
    {"IDS_CALL_END_REASON_ENDED_BY_TEMPORARY_FAILURE", "The other party is not reachable right now."},
    {"IDS_CALL_END_REASON_ENDED_BY_CAPABILITY_EXCHANGE", "Call failed: no common media format."},
    {"IDS_CALL_END_REASON_ENDED_BY_REMOTE_BUSY", "The other party is busy."},
    {"IDS_CALL_END_REASON_ENDED_BY_OUT_OF_SERVICE", "The service is not available."},
    {"IDS_CALL_END_REASON_ENDED_BY_UNREACHABLE", "The other party cannot be reached."},
}};

}  // namespace

// Keys match exactly, case included: "Unknown" is found, while "unknown" falls through and comes
// back unchanged. If two rows had the same key, the first would win.
std::string localizedString(std::string_view key) {
    for (const auto& [k, text] : kTable) {
        if (k == key) return std::string(text);
    }
    // Returned as an owning copy, so the result stays valid after the caller's key buffer is gone.
    return std::string(key);
}

}  // namespace sip
