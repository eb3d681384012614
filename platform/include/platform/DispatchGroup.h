#pragma once
// Tracks a set of pending jobs: enter() before each, leave() when each is
// done; notify work is queued once the count is back to zero. A handle:
// copies share the group.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/DispatchQueue.h"

namespace platform {

class DispatchGroup {
public:
    DispatchGroup();

    void enter();
    // A leave() without a matching enter() is ignored and logged as an error.
    void leave();

    // Queues `work` on `queue` (or the main queue) when the group is empty:
    // at once if it is empty now, else when the last leave() happens. Each
    // registration runs once.
    void notify(const DispatchQueue& queue, std::function<void()> work);
    void notifyMain(std::function<void()> work);

    // Submits `work` to `queue` inside the group (enter, run, leave).
    void async(const DispatchQueue& queue, std::function<void()> work);

    // Blocks until the group is empty or `timeout` of real time passed;
    // returns whether it became empty.
    bool wait(std::chrono::steady_clock::duration timeout) const;
    void wait() const;

    int pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
