#pragma once
// Why a call ended, as the call provider is told (the platform's raw values
// 1 to 5), and the text of a reason as the call event reports carry it.

#include <string>

namespace app {

enum class CXCallEndedReason { failed = 1, remoteEnded = 2, unanswered = 3, answeredElsewhere = 4, declinedElsewhere = 5 };

// "failed", "remoteEnded", ...; any other value "@Unknown " and its number.
std::string description(CXCallEndedReason reason);

}  // namespace app
