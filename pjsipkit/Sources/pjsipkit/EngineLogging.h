#pragma once
// Routing of the engine's log lines into the layer's log manager, and the
// engine's verbosity. The engine's logging is process-wide.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvlogging {
class LineRateLimit;
}  // namespace qvlogging

namespace sip {

// Engine level bits (the engine's own values: debug 1, trace 2, message 4,
// warning 8, error 16, fatal 32) to the layer's engine levels: fatal 0,
// error 1, warning 2, message 4 (SIP messages are logged there), trace 5,
// debug 6.
std::int32_t stackLevelForEngineLevel(unsigned engineLevel);
// The engine level bits shown at a layer level: 0 fatal; 1 +error;
// 2,3 +warning; 4 +message; 5 +trace; 6 and above +debug.
unsigned engineMaskForStackLevel(std::int32_t level);

// Installs the route once; lines then reach SIPServiceManager's log manager
// (or SIPLogger directly when there is none) and nothing else.
void installEngineLogging();
// Applies a level to the engine's logging.
void applyEngineLogLevel(std::int32_t level);
// The lowest level whose engine mask the engine uses now; -1 when none.
std::int32_t currentEngineLogLevel();

// The engine logs a line for each accept or socket the system refuses for
// want of descriptors ("Too many open files"), and for each media packet
// the system refuses to send or receive: a flood of connections would write
// one per connection, a call to an address the system refuses one per
// packet (at the engine's error level, which no line limit holds). Such
// lines pass once per kind (the text without the object addresses it names)
// and quiet time of `limit`; the first one after it says how many were left
// out. Other lines pass as they are. The line to log for `line` at `now`,
// or nothing when it is left out.
std::optional<std::string> admitEngineLine(qvlogging::LineRateLimit& limit, std::string_view line,
                                           std::chrono::system_clock::time_point now);
// The limit the engine's lines go through: one line of a kind a minute. The
// kinds are few (one per place in the engine that opens a descriptor, one
// per stream, address and error of a call's packets); past this many, the
// rest share one.
inline constexpr std::chrono::minutes kEngineRefusalQuiet{1};
inline constexpr std::size_t kEngineRefusalKinds = 32;
// Logs, a line per kind, how many lines of it were left out in a quiet time
// that is over, when no later line of that kind told it. Called at the
// worker's steps.
void logEngineLinesLeftOut();

}  // namespace sip
