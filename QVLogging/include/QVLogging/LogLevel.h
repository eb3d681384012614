#pragma once
// The ten levels of the logging core, lowest first.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvlogging {

enum class LogLevel : std::uint8_t {
    verbose,
    debug,
    info,
    notice,
    warning,
    error,
    severe,
    alert,
    emergency,
    none,  // as an output level: nothing passes
};

inline constexpr std::size_t kLogLevelCount = 10;

// "Verbose", "Debug", ... "None": the display text when no table overrides it.
std::string_view levelName(LogLevel level) noexcept;

}  // namespace qvlogging
