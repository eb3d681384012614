/*
 * Converts points in time to text and back. The ISO 8601 half is written by hand: toCivil splits a
 * time into calendar fields for printing, while small readers walk a shared position through the
 * text for parsing. Parsing is strict: a wrong digit count, a wrong separator or trailing text
 * gives nullopt. SimpleDateFormatter instead leaves localized output to ICU and returns an empty
 * string when ICU reports an error.
 */
#include "VIDodidOvar/DateFormatting.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vidodidovar {
namespace {

using namespace std::chrono;

// Calendar fields as they read on a wall clock, with any UTC offset already applied.
struct Civil {
    int year;
    unsigned month, day, hour, minute, second, millisecond;
};

Civil toCivil(Date date, seconds offset) {
    const auto local = time_point_cast<milliseconds>(date) + offset;
    // Floor, unlike truncation, keeps the time of day non-negative before 1970: one millisecond
    // before the epoch falls on 1969-12-31 with 86399999 ms in the day, which splits into
    // 23:59:59.999.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const auto inDay = local - day;
    const auto ms = static_cast<unsigned>(duration_cast<milliseconds>(inDay).count());
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000};
}

std::string formatDate(const Civil& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, c.month, c.day);
    return buf;
}

std::string formatTime(const Civil& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", c.hour, c.minute, c.second);
    return buf;
}

// Reads exactly `n` decimal digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t n) {
    // The position moves only once all n digits have been read, so a failed read leaves it where
    // it was.
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
}

// Consumes the character only if it matches, which lets callers use it both for required
// separators and to probe for an optional one.
bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

std::optional<sys_days> readDate(std::string_view s, std::size_t& pos) {
    auto y = digits(s, pos, 4);
    if (!y || !expect(s, pos, '-')) return std::nullopt;
    auto m = digits(s, pos, 2);
    if (!m || !expect(s, pos, '-')) return std::nullopt;
    auto d = digits(s, pos, 2);
    if (!d) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
    // The digits alone would admit month 13 or February 30; the calendar check refuses them before
    // the conversion to days.
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

std::optional<milliseconds> readTime(std::string_view s, std::size_t& pos, bool fraction) {
    auto h = digits(s, pos, 2);
    if (!h || !expect(s, pos, ':')) return std::nullopt;
    auto mi = digits(s, pos, 2);
    if (!mi || !expect(s, pos, ':')) return std::nullopt;
    auto se = digits(s, pos, 2);
    // Hour 24 and a leap second written as 60 are refused.
    if (!se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
    milliseconds t = hours{*h} + minutes{*mi} + seconds{*se};
    // With a fraction, a point and three digits are mandatory; without one, a point is left unread
    // and the caller fails on it.
    if (fraction) {
        if (!expect(s, pos, '.')) return std::nullopt;
        auto ms = digits(s, pos, 3);
        if (!ms) return std::nullopt;
        t += milliseconds{*ms};
    }
    return t;
}

}  // namespace

std::string iso8601StringUTC(Date date) {
    // Rounds toward the past, so half a second before the epoch prints as 1969-12-31T23:59:59.
    const Civil c = toCivil(floor<seconds>(date), seconds{0});
    return formatDate(c) + "T" + formatTime(c);
}

// Reads back what iso8601StringUTC writes. That form has no zone suffix, so a trailing "Z" makes
// the parse fail.
std::optional<Date> iso8601DateUTC(std::string_view text) {
    std::size_t pos = 0;
    auto day = readDate(text, pos);
    if (!day || !expect(text, pos, 'T')) return std::nullopt;
    auto time = readTime(text, pos, false);
    if (!time || pos != text.size()) return std::nullopt;
    return Date{*day + *time};
}

ISO8601DateFormatter::ISO8601DateFormatter(std::uint32_t options, std::optional<seconds> utcOffset)
    : options_(options), offset_(utcOffset.value_or(seconds{0})) {}

// The option bits choose the parts. Fractional seconds and the zone belong to the time, so without
// withFullTime neither is printed.
std::string ISO8601DateFormatter::string(Date date) const {
    const Civil c = toCivil(date, offset_);
    std::string out;
    if (options_ & withFullDate) out += formatDate(c);
    if (options_ & withFullTime) {
        if (!out.empty()) out += 'T';
        out += formatTime(c);
        if (options_ & withFractionalSeconds) {
            char buf[8];
            std::snprintf(buf, sizeof buf, ".%03u", c.millisecond);
            out += buf;
        }
        const auto off = offset_.count();
        if (off == 0) {
            out += 'Z';
        } else {
            // An offset of -12600 seconds gives a = 12600 and prints "-03:30"; the sign is written
            // separately, and leftover seconds are dropped.
            const long long a = (off < 0 ? -off : off) % 86400;  // offsets stay within a day
            char buf[32];
            std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
            out += buf;
        }
    }
    return out;
}

// The same option bits fix the layout expected here. Without a date the result falls on
// 1970-01-01, and without a time it is midnight in the formatter's own offset.
std::optional<Date> ISO8601DateFormatter::date(std::string_view text) const {
    std::size_t pos = 0;
    sys_days day{};
    milliseconds time{0};
    if (options_ & withFullDate) {
        auto d = readDate(text, pos);
        if (!d) return std::nullopt;
        day = *d;
    }
    if (options_ & withFullTime) {
        if ((options_ & withFullDate) && !expect(text, pos, 'T')) return std::nullopt;
        auto t = readTime(text, pos, (options_ & withFractionalSeconds) != 0);
        if (!t) return std::nullopt;
        time = *t;
        seconds zone{0};
        // A time must carry a zone, either "Z" or a signed hh:mm, and that zone counts instead of
        // offset_.
        if (expect(text, pos, 'Z')) {
            zone = seconds{0};
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const bool negative = text[pos++] == '-';
            auto zh = digits(text, pos, 2);
            if (!zh || !expect(text, pos, ':')) return std::nullopt;
            auto zm = digits(text, pos, 2);
            if (!zm) return std::nullopt;
            zone = hours{*zh} + minutes{*zm};
            if (negative) zone = -zone;
        } else {
            return std::nullopt;
        }
        // Local time minus offset is UTC: 12:00+02:00 becomes 10:00.
        time -= zone;
    } else {
        // A bare date means local midnight, so with an offset of two hours 2024-05-01 becomes
        // 2024-04-30 at 22:00 UTC.
        time -= offset_;
    }
    if (pos != text.size()) return std::nullopt;
    return Date{day + time};
}

std::string SimpleDateFormatter::string(Date date, DateFormatStyle dateStyle, DateFormatStyle timeStyle,
                                       const char* locale, const char* timeZone) {
    auto icuStyle = [](DateFormatStyle s) {
        switch (s) {
            case DateFormatStyle::none: return UDAT_NONE;
            case DateFormatStyle::shortStyle: return UDAT_SHORT;
            case DateFormatStyle::mediumStyle: return UDAT_MEDIUM;
            case DateFormatStyle::longStyle: return UDAT_LONG;
            case DateFormatStyle::fullStyle: return UDAT_FULL;
        }
        return UDAT_NONE;
    };
    UDateFormatStyle ds = icuStyle(dateStyle);
    // The relative flag lets ICU write words such as "today" where the locale has them. It applies
    // to the date style only.
    if (ds != UDAT_NONE) ds = static_cast<UDateFormatStyle>(ds | UDAT_RELATIVE);
    std::vector<UChar> zone;
    if (timeZone != nullptr) {
        // Widening byte by byte is enough for zone identifiers in ASCII, such as "Europe/Berlin".
        for (const char* p = timeZone; *p != '\0'; ++p) zone.push_back(static_cast<UChar>(*p));
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU expects the time style before the date style. A null zone, from a null or empty
    // timeZone, selects ICU's default time zone.
    std::unique_ptr<UDateFormat, void (*)(UDateFormat*)> fmt(
        udat_open(icuStyle(timeStyle), ds, locale, zone.empty() ? nullptr : zone.data(),
                  static_cast<int32_t>(zone.size()), nullptr, 0, &status),
        udat_close);
    if (U_FAILURE(status)) return {};
    // ICU counts time in milliseconds since the epoch, held as a double.
    const UDate when = static_cast<UDate>(duration_cast<milliseconds>(date.time_since_epoch()).count());
    UChar buf[256];
    // Text longer than the buffer sets a failing status, so the caller gets an empty string and
    // not a cut one.
    const int32_t n = udat_format(fmt.get(), when, buf, 256, nullptr, &status);
    if (U_FAILURE(status)) return {};
    char out[1024];
    int32_t outLength = 0;
    // 256 UTF-16 units need at most 768 bytes of UTF-8, so this buffer cannot overflow.
    u_strToUTF8(out, sizeof out, &outLength, buf, n, &status);
    if (U_FAILURE(status)) return {};
    return std::string(out, static_cast<std::size_t>(outLength));
}

}  // namespace vidodidovar
