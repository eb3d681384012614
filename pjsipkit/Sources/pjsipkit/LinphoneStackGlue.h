#pragma once
// What the engine's glue files (the stack and its calls, media, tones and
// accounts halves) share: the glue's log lines and the engine's texts.

#include <cstdint>
#include <string>

namespace sip {

// The engine's own code for a failed call into it.
inline constexpr int kEngineFailure = -1;

// The glue's lines go through the log manager at engine levels.
void glueLog(std::int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An engine text, empty for none.
inline std::string glueText(const char* value) { return value ? value : ""; }

}  // namespace sip
