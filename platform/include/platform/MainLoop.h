#pragma once
// The back-end interface of the main queue: one thread that runs posted work
// in order. The program installs a Qt back-end; tests use ManualRunLoop; tools
// may use ThreadRunLoop.

#include <functional>
#include <memory>

#include "platform/Cancellable.h"
#include "platform/Clock.h"

namespace platform {

class MainLoop {
public:
    using Task = std::function<void()>;

    virtual ~MainLoop() = default;

    // Queues `task` to run on the loop's thread after the work queued before
    // it. Callable from any thread; never runs the task inline.
    virtual void post(Task task) = 0;

    // Queues `task` to run on the loop's thread once clock() reached
    // `deadline`, and not before. Tasks of equal deadline keep their order.
    virtual void postAt(Clock::time_point deadline, Task task) = 0;
    // The same; the token withdraws the task until it is due (see
    // Clock::cancellableCallAt): a cancelled time-out wakes nothing.
    virtual Cancellable cancellablePostAt(Clock::time_point deadline, Task task) = 0;

    // True on the thread that runs the loop's work.
    virtual bool isMainThread() const = 0;

    // The clock deadlines of postAt refer to.
    virtual std::shared_ptr<Clock> clock() const = 0;
};

}  // namespace platform
