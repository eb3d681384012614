#pragma once
// The chat feature mode the server provisions (decimal wire values).

#include <optional>

namespace framework {

enum class IMFeatureMode { off = 0, on = 1, onAutoStart = 2 };

// The case name, for log lines.
const char* toString(IMFeatureMode mode) noexcept;
// The mode of a wire value; none for any other number.
std::optional<IMFeatureMode> imFeatureModeFromWireValue(int value) noexcept;

}  // namespace framework
