#pragma once
// The number to call from what the system hands over: a "tel:" or
// "callto:" link opened with the program, or the start-call interaction of
// an activity. The shell places it as a call request of type `default`.
// Links come from other programs and are read as hostile: bounded in size,
// read without regular expressions, and anything that is not a dialable
// number gives no number at all. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "QVLogging/Logger.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "pjsipkit/calls/DialledNumberLimit.h"

namespace app {

inline constexpr std::size_t kMaxCallURLLength = 2048;
inline constexpr std::size_t kMaxCallNumberLength = sip::kMaxDialledNumberLength;

// Lower-cased; with `isURL` the text must start with "tel:" or "callto:"
// (every occurrence of that scheme and, after a leading "//", every "//"
// is removed); a leading "queue:" is dropped; the part before the first
// ";" or "?" is kept and its percent escapes decoded once. The number may
// hold digits, "+", "*", "#" and the separators " -./()" only: an empty
// number, a text longer than the limits or any other character (an "@host"
// above all) gives none.
std::optional<std::string> callHandle(std::string_view text, bool isURL);

// A text quoted in a log line: control characters shown as "?", cut to
// `limit` bytes with "…" appended when longer.
std::string loggableURLText(std::string_view text, std::size_t limit = 256);

// The number of an activity's start-call interaction: the first contact
// with a phone-number handle, else (logged) the first with any handle.
std::optional<std::string> startCallHandle(const std::optional<framework::INInteraction>& interaction,
                                           qvlogging::Logger& log);

}  // namespace app
