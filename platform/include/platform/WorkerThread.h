#pragma once
// One dedicated thread with its own task queue (the SIP stack's thread).
// Tasks run one at a time in the order they were posted. An optional tick
// runs between tasks about every interval; queued work wakes the thread at
// once rather than waiting for the tick. An exception escaping a task or the
// tick is caught and handed to the error handler (by default it is logged as
// an error through RuntimeLog). The destructor stops the thread: tasks already
// queued still run, then it is joined.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Clock.h"

namespace platform {

class WorkerThread {
public:
    using Task = std::function<void()>;
    using ErrorHandler = std::function<void(std::string_view what)>;

    // nullptr clock: the system clock. The tick follows `clock`.
    explicit WorkerThread(std::string name = "worker", std::shared_ptr<Clock> clock = nullptr);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Asynchronous hand-over. Returns false (and logs) when the worker has
    // stopped; the task is then not run.
    bool post(Task task);

    // Runs `task` on the worker and waits for it; runs it at once when called
    // on the worker itself. Returns true when the task ran to its end, false
    // when it threw (reported through the error handler) or the worker has
    // stopped. The caller must not hold a lock the task needs.
    bool postAndWait(const Task& task);

    bool isCurrent() const;
    std::thread::id threadId() const;

    // Runs `tick` on the worker about every `interval` (first one interval
    // from now). An empty tick or a non-positive interval switches it off.
    void setTick(Clock::duration interval, Task tick);

    // Called on the worker thread; empty restores the default.
    void setErrorHandler(ErrorHandler handler);

    // Runs what is queued, then ends the thread. Idempotent; must not be
    // called on the worker itself (it is then only requested).
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
