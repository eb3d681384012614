#pragma once
// Fixed ways to turn dates into text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vidodidovar {

using Date = std::chrono::system_clock::time_point;

// The fixed pattern "yyyy-MM-dd'T'HH:mm:ss" in UTC: no fraction of a second,
// no zone designator. Parsing accepts exactly that form.
std::string iso8601StringUTC(Date date);
std::optional<Date> iso8601DateUTC(std::string_view text);

// An ISO-8601 formatter with chosen options and a fixed offset from UTC
// (UTC when none is given).
class ISO8601DateFormatter {
public:
    enum Options : std::uint32_t {
        withFullDate = 1u << 0,           // yyyy-MM-dd
        withFullTime = 1u << 1,           // HH:mm:ss and the zone ("Z" or "+hh:mm")
        withFractionalSeconds = 1u << 2,  // .SSS after the seconds (with withFullTime)
        withInternetDateTime = withFullDate | withFullTime,
    };

    explicit ISO8601DateFormatter(std::uint32_t options = withInternetDateTime,
                                  std::optional<std::chrono::seconds> utcOffset = std::nullopt);

    std::string string(Date date) const;
    std::optional<Date> date(std::string_view text) const;

private:
    std::uint32_t options_;
    std::chrono::seconds offset_;
};

enum class DateFormatStyle { none, shortStyle, mediumStyle, longStyle, fullStyle };

// Localized date and time with relative day names ("today", "yesterday")
// where the locale has them. Locale and time zone default to the user's;
// tests pass them explicitly (ICU identifiers such as "en_US", "UTC").
class SimpleDateFormatter {
public:
    SimpleDateFormatter() = delete;
    static std::string string(Date date, DateFormatStyle dateStyle, DateFormatStyle timeStyle,
                              const char* locale = nullptr, const char* timeZone = nullptr);
};

}  // namespace vidodidovar
