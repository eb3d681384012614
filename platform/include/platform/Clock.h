#pragma once
// The injectable clock: everything in the runtime that waits for a time
// (delayed work, time-outs, ticks) asks a Clock, so tests can drive time with
// a FakeClock instead of sleeping.

#include <chrono>
#include <functional>

#include "platform/Cancellable.h"

namespace platform {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;

    // Calls `fire` once now() has reached `deadline`. `fire` must be short
    // and only hand work over (post to a queue or wake a waiter): it runs on
    // the clock's timer thread (system clock) or on the thread that moves a
    // fake clock. A deadline already reached fires at once, on the calling
    // thread, so never call this while holding a lock that `fire` takes.
    virtual void callAt(time_point deadline, std::function<void()> fire) = 0;

    // As callAt; the token withdraws the timer: once cancelled, `fire`
    // never runs. A time-out whose work finished first is cancelled so that
    // it wakes no thread when its time comes, and lets go of what it holds.
    // Cancelling while `fire` runs, or after, does nothing. This default
    // only keeps `fire` from running; clocks with a timer list drop it.
    virtual Cancellable cancellableCallAt(time_point deadline, std::function<void()> fire);

    // Tells `listener` whenever the time jumped (a fake clock was advanced
    // or set), after the timers that became due have fired. The system
    // clock never calls it: its time moves continuously.
    virtual Cancellable onTimeChange(std::function<void()> listener) = 0;

    // True when now() is std::chrono::steady_clock::now(), so that a waiter
    // may block with a timed wait on the deadline directly.
    virtual bool followsSteadyClock() const { return false; }
};

}  // namespace platform
