/*
 * Turns a count of seconds into the time text of a queue card.
 */
#include "app/ViewController/Queue/Model/QueueValueFormat.h"

#include <cmath>
#include <cstdio>

namespace app {

std::optional<std::string> positionalDuration(double seconds) {
    // Checked before the cast, which is undefined for values out of range. 3725.9 becomes 3725 and
    // prints "1:02:05".
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestQueueDuration) return std::nullopt;
    const auto whole = static_cast<long long>(std::floor(seconds));
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return std::string(text);
}

}  // namespace app
