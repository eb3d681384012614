/*
 * Turns start-call errors and ended SIP calls into what the provider side can show or report.
 * Error texts come from the case and its payload, while the end reason is chosen by checks whose
 * order matters: call flags first, then the status code.
 */
#include "app/CallProviderDelegate/CallProviderError.h"

namespace app {

std::string description(CXCallEndedReason reason) {
    switch (reason) {
        case CXCallEndedReason::failed: return "failed";
        case CXCallEndedReason::remoteEnded: return "remoteEnded";
        case CXCallEndedReason::unanswered: return "unanswered";
        case CXCallEndedReason::answeredElsewhere: return "answeredElsewhere";
        case CXCallEndedReason::declinedElsewhere: return "declinedElsewhere";
    }
    return "@Unknown " + std::to_string(static_cast<int>(reason));
}

// The std::get calls rely on the payload matching the case, which the factories guarantee behind
// the private constructor; a mismatch would throw std::bad_variant_access.
std::string CallProviderError::errorDescription() const {
    switch (case_) {
        case Case::sip: return "SIPError:\n " + std::get<sip::SIPError>(payload_).localizedDescription();
        case Case::underlying: return "Underyling:\n " + std::get<sip::AnyError>(payload_).localizedDescription();
        case Case::couldNotActivateAudio: return "Could not Activate Audio";
        case Case::timeout: return "Timeout";
    }
    return {};
}

CXCallEndedReason callKitEndReason(const sip::Call& call, qvlogging::Logger& log) {
    if (call.wasTransfered()) return CXCallEndedReason::remoteEnded;
    const int status = call.status();
    log.warning(" call status " + std::to_string(status));
    // Must precede the status check: a call completed elsewhere with status 200 would otherwise
    // count as remoteEnded.
    if (call.completedElseWhere()) return CXCallEndedReason::answeredElsewhere;
    if (status == 200) return CXCallEndedReason::remoteEnded;
    log.warning(" call status " + std::to_string(status));
    switch (status) {
        case 408:
        case 600:
        case 603: return CXCallEndedReason::unanswered;
        case 486: return CXCallEndedReason::declinedElsewhere;
        case 487:
        case 701: return CXCallEndedReason::remoteEnded;
        default: return CXCallEndedReason::failed;
    }
}

}  // namespace app
