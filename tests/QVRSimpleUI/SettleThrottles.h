#pragma once
// Throttle windows take a step on the global pool before their time on the
// main loop's clock starts (arming) and another after it ends (freeing the
// key). A test that moves a fake clock or expects the next call for a key to
// open a window waits for both first.

#include <chrono>
#include <functional>
#include <thread>

#include "TimerStore.h"

namespace qvrsimpleuitest {

// Runs `runPending` (the main loop's due work) until no window is between
// steps; false when they did not settle within about five seconds.
inline bool settleThrottles(const std::function<void()>& runPending) {
    for (int round = 0; round < 25000; ++round) {
        runPending();
        if (qvrsimpleui::detail::TimerStore::shared().unsettledCount() == 0) {
            runPending();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace qvrsimpleuitest
