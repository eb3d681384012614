#include "app/Util/FormattedCallDuration.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/L10n/L10n.h"

namespace app {

namespace {

// Drops the fraction toward zero; clamps what does not fit an int64.
std::int64_t wholeCallSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    // 2^63 as a double: the first value past the int64 range.
    constexpr double limit = 9223372036854775808.0;
    if (seconds >= limit) return std::numeric_limits<std::int64_t>::max();
    if (seconds <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(seconds));
}

}  // namespace

std::string formattedCallDuration(double seconds) {
    using framework::L10n;
    if (seconds == 0) return L10n::cancelled();
    const std::int64_t whole = wholeCallSeconds(seconds);
    if (whole > -60 && whole < 60) return std::to_string(whole) + " " + L10n::seconds();
    std::int64_t minutes = whole / 60;
    if (whole - 60 * minutes >= 31) ++minutes;
    return std::to_string(minutes) + " " + (minutes == 1 ? L10n::minute() : L10n::minutes());
}

}  // namespace app
