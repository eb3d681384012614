#pragma once
// A repeating timer on the main queue: `tick` runs on the main loop first
// `firstDelay` after the call and then every `interval`, at fixed times
// counted from the start (a late tick does not shift the ones after it).
// The returned token stops it: once cancelled or destroyed, no further tick
// runs, also not one whose time has already come. Time is the main loop's
// clock, so a fake clock drives it in tests. Call and cancel on the main
// thread.

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "platform/Cancellable.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace platform {

namespace detail {

struct RepeatingTimerState {
    bool active = true;
    Clock::time_point due;
    Clock::duration interval;
    std::function<void()> tick;

    static void arm(const std::shared_ptr<RepeatingTimerState>& state) {
        std::weak_ptr<RepeatingTimerState> weak = state;
        MainQueue::asyncAfter(state->due - MainQueue::clock()->now(), [weak] {
            auto self = weak.lock();  // keeps the tick alive while it runs
            if (!self || !self->active) return;
            self->due += self->interval;
            arm(self);
            self->tick();
        });
    }
};

}  // namespace detail

inline Cancellable repeatOnMain(Clock::duration interval, std::function<void()> tick,
                                Clock::duration firstDelay) {
    auto state = std::make_shared<detail::RepeatingTimerState>();
    state->due = MainQueue::clock()->now() + firstDelay;
    state->interval = interval;
    state->tick = std::move(tick);
    detail::RepeatingTimerState::arm(state);
    return Cancellable([state] { state->active = false; });
}

inline Cancellable repeatOnMain(Clock::duration interval, std::function<void()> tick) {
    return repeatOnMain(interval, std::move(tick), interval);
}

}  // namespace platform
