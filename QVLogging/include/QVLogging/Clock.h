#pragma once
// The wall clock used for line dates, file ages and clean-up; tests inject their own.

#include <chrono>
#include <functional>

namespace qvlogging {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

inline Clock systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

}  // namespace qvlogging
