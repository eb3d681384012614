#pragma once
// The number to call from what the system hands over: a "tel:" or
// "callto:" link opened with the program, or the start-call interaction of
// an activity. The shell places it as a call request of type `default`.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "QVLogging/Logger.h"
#include "framework/Intents/IntentInteractionManager.h"

namespace app {

// Lower-cased; with `isURL` the text must start with "tel:" or "callto:"
// (every occurrence of that scheme and, after a leading "//", every "//"
// is removed); a leading "queue:" is dropped; the part before the first
// ";" or "?" is returned (possibly empty).
std::optional<std::string> callHandle(std::string_view text, bool isURL);

// The number of an activity's start-call interaction: the first contact
// with a phone-number handle, else (logged) the first with any handle.
std::optional<std::string> startCallHandle(const std::optional<framework::INInteraction>& interaction,
                                           qvlogging::Logger& log);

}  // namespace app
