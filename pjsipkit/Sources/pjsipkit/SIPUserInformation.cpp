/*
 * Turns the SIP status code that ended a call into a string-table key and then into localized
 * text.
 */
#include <pjsipkit/SIPUserInformation.h>

#include "SIPStringTable.h"

namespace sip::SIPUserInformation {

// Several codes share one key, so the code cannot be recovered from it. A code that is not listed,
// such as 200 or 487, gives nothing.
std::optional<std::string> callEndReasonKey(std::uint32_t statusCode, bool incomingBusy) {
    switch (statusCode) {
        case 400: case 405: case 406: case 410: case 413: case 414: case 416: case 423:
        case 481: case 482: case 483: case 484: case 501: case 505:
            return "IDS_CALL_END_REASON_ENDED_BY_Q931_CAUSE";
        case 401: case 403: case 407:
            return "IDS_CALL_END_REASON_ENDED_BY_SECURITY_DENIAL";
        case 402: case 603:
            return "IDS_CALL_END_REASON_ENDED_BY_REFUSAL";
        case 404: case 420: case 421: case 485: case 604:
            return "IDS_CALL_END_REASON_ENDED_BY_NO_USER";
        case 408: case 480:
            return "IDS_CALL_END_REASON_ENDED_BY_TEMPORARY_FAILURE";
        case 415: case 488:
            return "IDS_CALL_END_REASON_ENDED_BY_CAPABILITY_EXCHANGE";
        case 486:
            // The flag matters for 486 alone: false gives the remote-busy key, true gives no
            // reason at all.
            if (incomingBusy) return std::nullopt;
            return "IDS_CALL_END_REASON_ENDED_BY_REMOTE_BUSY";
        case 500: case 502: case 503: case 504:
            return "IDS_CALL_END_REASON_ENDED_BY_OUT_OF_SERVICE";
        case 513:
            return "IDS_CALL_END_REASON_ENDED_BY_UNREACHABLE";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> callEndReason(std::uint32_t statusCode, bool incomingBusy) {
    std::optional<std::string> key = callEndReasonKey(statusCode, incomingBusy);
    // No key means no text, so callers must handle an absent reason rather than expect a general
    // one.
    if (!key) return std::nullopt;
    return localizedString(*key);
}

}  // namespace sip::SIPUserInformation
