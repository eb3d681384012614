/*
 * Formats a date in UTC, rounded down to the whole second (-0.5 gives 1969-12-31 23:59:59), or "-"
 * when the conversion fails.
 */
#include "app/Util/DateDebugDescription.h"

#include <cmath>
#include <ctime>

namespace app {

std::string dateDebugDescription(const framework::Date& date) {
    const std::time_t seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    if (!gmtime_r(&seconds, &parts)) return "-";
    char text[48];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts) == 0) return "-";
    return text;
}

}  // namespace app
