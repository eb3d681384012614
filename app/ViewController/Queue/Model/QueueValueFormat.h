#pragma once
// How the call-centre cards show a total: as a number, or as a time of
// hours, minutes and seconds ("1:02:05").

#include <cstdint>
#include <optional>
#include <string>

namespace app {

enum class QueueValueFormat { number, duration };

// The longest time a card shows; anything longer is no real total.
inline constexpr double kLongestQueueDuration = 100.0 * 365.25 * 24 * 3600;

// H:MM:SS of the whole seconds (0 gives "0:00:00", hours are not capped at
// 24); none for a negative, non-finite or absurdly long count.
std::optional<std::string> positionalDuration(double seconds);

}  // namespace app
