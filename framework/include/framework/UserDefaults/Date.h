#pragma once
// A point in time as seconds since 2001-01-01 00:00:00 UTC (the reference
// date of the stored JSON form). A double reaches back to year 1, which the
// "distant past" default needs and std::chrono::system_clock cannot hold.

#include <compare>

namespace framework {

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double kUnixToReference = 978307200.0;

    double timeIntervalSinceReferenceDate = 0;

    static constexpr Date fromTimeIntervalSince1970(double seconds) { return Date{seconds - kUnixToReference}; }
    constexpr double timeIntervalSince1970() const { return timeIntervalSinceReferenceDate + kUnixToReference; }
    // 0001-01-01 00:00:00 UTC.
    static constexpr Date distantPast() { return Date{-63114076800.0}; }
    static Date now();

    auto operator<=>(const Date&) const = default;
};

}  // namespace framework
