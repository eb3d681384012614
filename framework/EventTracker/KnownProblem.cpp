/*
 * Gives each known problem a raw string and an English description, and turns a raw string back
 * into a problem by trying rawValue on the listed cases.
 */
#include "framework/EventTracker/KnownProblem.h"

namespace framework {

// The switch has no default label, so a compiler can warn when a new enumerator is left out.
std::string_view rawValue(KnownProblem problem) {
    switch (problem) {
        case KnownProblem::callDoesNotStopRinging: return "callDoesNotStopRinging";
        case KnownProblem::callDisapearsAfter5Seconds: return "callDisapearsAfter5Seconds";
        case KnownProblem::cannotSendMessage: return "cannotSendMessage";
        case KnownProblem::connectionErrorShown: return "connectionErrorShown";
        case KnownProblem::receiveMessageError: return "receiveMessageError";
        case KnownProblem::unknown: return "unknown";
    }
    // Reached only for a value that matches no case above; the result is then an empty view.
    return {};
}

// Finds only problems listed in kKnownProblemAllCases, so a new enumerator must be added there
// too.
std::optional<KnownProblem> knownProblemFromRawValue(std::string_view raw) {
    for (auto p : kKnownProblemAllCases)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

std::string_view localizedDescription(KnownProblem problem) {
    switch (problem) {
        case KnownProblem::callDoesNotStopRinging: return "A call does not stop ringing";
        case KnownProblem::callDisapearsAfter5Seconds: return "A call disappears after 5 seconds";
        case KnownProblem::cannotSendMessage: return "A message cannot be sent";
        case KnownProblem::connectionErrorShown: return "A connection error is shown";
        case KnownProblem::receiveMessageError: return "Messages are not received";
        case KnownProblem::unknown: return "Other problem";
    }
    return {};
}

}  // namespace framework
