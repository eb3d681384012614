#pragma once
// Badge recounts take steps on the global pool at the start and end of
// their window (TimelineBadgeBatch), and throttle windows take steps there
// too: a test that moves a fake clock waits for both to settle first.

#include <chrono>
#include <functional>
#include <thread>

#include "SettleThrottles.h"
#include "app/Models/PersonalTimeline/TimelineBadgeBatch.h"

namespace apptest {

// Runs `runPending` (the main loop's due work) until neither a throttle
// window nor a badge step is between steps; false when they did not settle
// within about five seconds.
inline bool settleBadgesAndThrottles(const std::function<void()>& runPending) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        const bool throttles = qvrsimpleuitest::settleThrottles(runPending);
        if (throttles && app::TimelineBadgeBatch::shared().unsettledSteps() == 0) {
            runPending();
            if (app::TimelineBadgeBatch::shared().unsettledSteps() == 0 &&
                qvrsimpleuitest::settleThrottles(runPending))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace apptest
