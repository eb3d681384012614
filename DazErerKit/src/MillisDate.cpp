/*
 * Converts between milliseconds since 1970 and ChatDate, where 0 millis means no date and incoming
 * values lose their fraction: 1999 becomes second 1.
 */
#include "DazErerKit/MillisDate.h"

#include <chrono>

namespace dazererkit {

std::optional<ChatDate> dateWithTimeIntervalSince1970Millis(int64_t millis)
{
    if (millis == 0) return std::nullopt;
    return ChatDate(std::chrono::seconds(millis / 1000));
}

int64_t timeIntervalSince1970Millis(ChatDate date)
{
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return static_cast<int64_t>(seconds * 1000.0);
}

}  // namespace dazererkit
