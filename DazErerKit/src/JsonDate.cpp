#include "DazErerKit/JsonDate.h"

#include <cstdio>

namespace dazererkit {
namespace {

// Digits at text[at, at + count) as a number; false when any is not a digit.
bool digits(std::string_view text, size_t at, size_t count, int& out)
{
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string formatInternetDate(Date date)
{
    using namespace std::chrono;
    const auto days = floor<std::chrono::days>(date);
    const year_month_day ymd{days};
    const hh_mm_ss<seconds> time{date - days};
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<Date> parseInternetDate(std::string_view text)
{
    using namespace std::chrono;
    // yyyy-mm-ddThh:mm:ss then Z or +hh:mm
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-'
        || !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, h)
        || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    seconds offset{0};
    if (text.size() == 20) {
        if (text[19] != 'Z' && text[19] != 'z') {
            return std::nullopt;
        }
    } else {
        int oh = 0, om = 0;
        if ((text[19] != '+' && text[19] != '-') || !digits(text, 20, 2, oh) || text[22] != ':'
            || !digits(text, 23, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = hours{oh} + minutes{om};
        if (text[19] == '-') {
            offset = -offset;
        }
    }
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - offset;
}

} // namespace dazererkit
