#pragma once
// Dates of the JSON models: RFC 3339 in UTC to whole seconds.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dazererkit {

using Date = std::chrono::sys_seconds;

// "2024-03-05T14:07:00Z"
std::string formatInternetDate(Date date);
// Accepts "Z" or a numeric offset "+hh:mm" / "-hh:mm"; no fraction. None for
// anything else.
std::optional<Date> parseInternetDate(std::string_view text);

// Seconds since 1970 carried in a time-based (version 1) UUID's 16 bytes;
// the version is not checked. A time past what the system clock's time
// points hold (from 2262 on, and any time before 1970, which the reading
// wraps far ahead) is the latest second they hold.
Date dateFromTimeBased(const unsigned char bytes[16]);
// The same from the UUID's 36-character text; none when it is no UUID text.
std::optional<Date> dateFromTimeBasedText(const std::string& uuidText);

} // namespace dazererkit
