#pragma once
// The date form of the list caches: seconds since 2001-01-01 UTC as a
// number. A number read back is a date only while it is finite and within
// what the clock's time points hold (about 290 years either way of 1970).

#include <chrono>
#include <cmath>

namespace app {

inline constexpr double kCacheReferenceOffset = 978307200.0;  // 1970 to 2001, in seconds

inline double cacheSecondsSinceReference(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count() - kCacheReferenceOffset;
}
inline bool cacheDateInRange(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) < 9.0e9; }
// Only for a number cacheDateInRange accepts.
inline std::chrono::system_clock::time_point cacheDateFromReference(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds + kCacheReferenceOffset)));
}

}  // namespace app
