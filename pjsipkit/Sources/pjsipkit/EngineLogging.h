#pragma once
// Routing of the engine's log lines into the layer's log manager, and the
// engine's verbosity. The engine's logging is process-wide.

#include <cstdint>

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

}  // namespace sip
