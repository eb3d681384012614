#pragma once
// Runs completion-driven tasks one at a time: high priority before normal,
// oldest first within a priority. A task body gets a TaskController and must
// call its taskHandler exactly once when it (or something it started) is
// done; until then the queue holds the next task back, and a task that never
// calls it stops the queue for good. Bodies run on the queue's dispatch queue
// (which may be concurrent); taskHandler may be called on any thread and
// starts the next task on that thread's turn. Destroying the queue drops
// waiting tasks without running them.

#include <cstddef>
#include <functional>
#include <memory>

#include <platform/DispatchQueue.h>

#include "DazErerKit/SynchronizedArray.h"

namespace dazererkit {

struct AsyncTask {
    struct TaskController {
        platform::DispatchQueue queue;
        std::function<void()> taskHandler;
    };
    std::function<void(TaskController)> closure;
};

class AsyncTaskQueue {
public:
    enum class Priority { high, normal };
    static const char* rawValue(Priority priority);  // "high", "normal"

    explicit AsyncTaskQueue(platform::DispatchQueue dispatchQueue);
    AsyncTaskQueue(const AsyncTaskQueue&) = delete;
    AsyncTaskQueue& operator=(const AsyncTaskQueue&) = delete;

    // Returns at once; the task runs later. Any thread.
    void addTask(AsyncTask task, Priority priority);

    bool isIdle() const;
    std::size_t waitingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace dazererkit
