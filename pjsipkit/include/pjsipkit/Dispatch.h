#pragma once
// Fire-and-forget submission of work to the main queue or the global queue,
// with or without a delay, and polling of a condition on the main queue.
// The SIP layer's own helper, distinct from the application's. Every
// operation returns at once and may be called from any thread.

#include <platform/Clock.h>

#include <functional>

namespace sip {

class Dispatch {
public:
    using Block = std::function<void()>;

    // On the global queue.
    static void background(Block block);
    // On the main queue; always queued, also when called on the main thread.
    static void main(Block block);
    // On the main queue after `seconds` (whole milliseconds); a delay that is
    // not greater than zero, or not a number, means plain submission.
    static void sleepForMain(double seconds, Block block);
    // On the global queue after `seconds` (whole milliseconds), always through
    // a deadline.
    static void sleepForBackground(double seconds, Block block);
    // `first` on the global queue; when it returns, `second` is queued on main.
    static void dispatchWithBackground(Block first, Block second);
    // Waits `stepInterval` on main, then evaluates `condition` there once per
    // step: when false, runs `block` at once on main; when the budget of
    // `maximumIntervall` seconds runs out first, queues `block` on the global
    // queue. A negative maximum queues `block` there without evaluating.
    // `block` runs exactly once.
    static void sleepWhileMain(std::function<bool()> condition, double maximumIntervall, double stepInterval,
                               Block block);

    // Seconds to whole milliseconds, truncated toward zero. Values beyond a
    // century are clamped to one, so no conversion overflows.
    static platform::Clock::duration millisecondsFromSeconds(double seconds);
};

}  // namespace sip
