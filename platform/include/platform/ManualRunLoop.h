#pragma once
// A main loop that tests pump by hand, on a FakeClock. Its "main thread" is
// the thread that pumps it (before the first pump: the thread that made it).
// Work may be posted from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/FakeClock.h"
#include "platform/MainLoop.h"

namespace platform {

class ManualRunLoop final : public MainLoop {
public:
    explicit ManualRunLoop(std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>());
    ~ManualRunLoop() override;

    void post(Task task) override;
    void postAt(Clock::time_point deadline, Task task) override;
    Cancellable cancellablePostAt(Clock::time_point deadline, Task task) override;
    bool isMainThread() const override;
    std::shared_ptr<Clock> clock() const override;
    FakeClock& fakeClock() const { return *clock_; }

    // Runs queued work on the calling thread until the queue is empty, work
    // queued by that work included (at most `maxTasks`). Returns the count.
    std::size_t runPending(std::size_t maxTasks = 100000);

    // Moves the fake clock forward by `d`, stopping at each armed deadline on
    // the way to run what became due, in deadline order, then runs what is
    // queued at the end. Returns the number of tasks run.
    std::size_t advance(Clock::duration d);

    // Runs queued work one task at a time until `predicate` holds. When the
    // queue is empty it waits (real time, at most `realTimeLimit` in all) for
    // work posted from other threads; it never moves the fake clock. Gives
    // up after `maxSteps` tasks. Returns whether the predicate held.
    bool runUntil(const std::function<bool()>& predicate, std::size_t maxSteps = 100000,
                  std::chrono::milliseconds realTimeLimit = std::chrono::seconds(10));

    std::size_t pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<FakeClock> clock_;
};

}  // namespace platform
