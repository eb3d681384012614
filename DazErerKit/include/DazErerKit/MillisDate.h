#pragma once
// Time stamps in milliseconds since 1970-01-01 00:00 UTC, as the messaging
// library exchanges them with the chat module.

#include <cstdint>
#include <optional>

#include "DazErerKit/ChatDate.h"

namespace dazererkit {

// dateWithTimeIntervalSince1970Millis: none for 0; otherwise the date at the
// whole seconds (the milliseconds divided by 1000, truncated toward zero).
std::optional<ChatDate> dateWithTimeIntervalSince1970Millis(int64_t millis);
// timeIntervalSince1970Millis: the seconds since 1970 as a floating-point
// number times 1000, truncated toward zero.
int64_t timeIntervalSince1970Millis(ChatDate date);

}  // namespace dazererkit
