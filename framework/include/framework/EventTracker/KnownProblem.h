#pragma once
// The problem kinds a user can pick when reporting a problem.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class KnownProblem {
    callDoesNotStopRinging,
    callDisapearsAfter5Seconds,
    cannotSendMessage,
    connectionErrorShown,
    receiveMessageError,
    unknown,
};

inline constexpr std::array<KnownProblem, 6> kKnownProblemAllCases{
    KnownProblem::callDoesNotStopRinging, KnownProblem::callDisapearsAfter5Seconds, KnownProblem::cannotSendMessage,
    KnownProblem::connectionErrorShown,   KnownProblem::receiveMessageError,        KnownProblem::unknown};

// The case name; also the localisation key of its text.
std::string_view rawValue(KnownProblem problem);
std::optional<KnownProblem> knownProblemFromRawValue(std::string_view raw);
// The display text (built-in text until the localisation tables exist).
std::string_view localizedDescription(KnownProblem problem);

}  // namespace framework
