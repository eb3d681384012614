#pragma once
// Dates as the library exchanges them: milliseconds since 1970 UTC.

#include <chrono>
#include <cstdint>
#include <optional>

#include "DazErerKit/ChatDate.h"

namespace dazererkit {

// The date in milliseconds since 1970, truncated toward zero.
inline int64_t timeIntervalSince1970Millis(ChatDate date)
{
    const auto seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return static_cast<int64_t>(seconds * 1000.0);
}

// None for 0; otherwise the date at the whole second (milliseconds divided
// by 1000, truncated toward zero).
inline std::optional<ChatDate> dateWithTimeIntervalSince1970Millis(int64_t millis)
{
    if (millis == 0) return std::nullopt;
    return ChatDate(std::chrono::duration_cast<ChatDate::duration>(std::chrono::seconds(millis / 1000)));
}

}  // namespace dazererkit
