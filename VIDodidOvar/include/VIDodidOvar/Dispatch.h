#pragma once
// Scheduling helpers: hop to the main queue or the global queue, run after a
// delay in seconds, background-then-main, poll a condition on the main queue
// within a budget, fan work out over a list and join it. Nothing returns a
// handle, so nothing submitted can be cancelled. Main-queue work never runs
// inline, also when submitted on the main thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/DispatchGroup.h"

namespace vidodidovar {

// Seconds as a whole-millisecond interval, truncated toward zero (0.0015 s
// -> 1 ms). Values that are not finite or beyond about 31 years are clamped
// (NaN counts as 0) so the deadline arithmetic cannot overflow.
std::chrono::milliseconds seconds(double value);
// The main queue's clock now plus `interval`.
platform::Clock::time_point fromNow(platform::Clock::duration interval);

class Dispatch {
public:
    using Work = std::function<void()>;

    Dispatch() = delete;

    static void main(Work work);
    static void background(Work work);
    // Deadline now + seconds(delay); zero or negative means "as soon as the
    // queue allows", still asynchronous.
    static void sleep(double delay, Work main);
    static void sleepForBackground(double delay, Work background);
    // `background` on the global queue, then `main` on the main queue once it
    // has returned.
    static void dispatch(Work background, Work main);

    // Polls `condition` on the main queue every `stepInterval` seconds,
    // starting one step after the call. When it reads false, `work` runs at
    // once on the main queue. When the budget is spent (it shrinks by one
    // step per true reading and must fall below zero) or was negative from
    // the start, `work` goes to the global queue. `work` runs exactly once.
    // A step of zero or below never spends the budget and polls every 1 ms.
    static void sleepWhileMain(std::function<bool()> condition, double maximumIntervall, double stepInterval,
                               Work work);

    // Calls `body(element, done)` for each element in order on the calling thread, each
    // with its own done callback; `completion` runs on the main queue after
    // every done callback has been called (asynchronously, also for an empty
    // list). A done callback counts once; calling it again is ignored.
    template <class T, class Body>
    static void grouped(const std::vector<T>& elements, Body&& body, Work completion) {
        platform::DispatchGroup group;
        for (std::size_t i = 0; i < elements.size(); ++i) group.enter();
        group.notifyMain(std::move(completion));
        for (const T& element : elements) body(element, onceLeaving(group));
    }

private:
    static Work onceLeaving(platform::DispatchGroup group);
};

// The same as Dispatch::grouped over `elements`.
template <class T, class Body>
void forEach(const std::vector<T>& elements, Body&& body, Dispatch::Work completion) {
    Dispatch::grouped(elements, std::forward<Body>(body), std::move(completion));
}

}  // namespace vidodidovar
