#pragma once
// Runs an account's tasks one top-level task at a time: high priority before
// normal, oldest first within a priority. A waiting task whose parentUUID is
// the active task's uuid (a child) starts at once beside its parent, one per
// scheduler step, and does not become the active task. The next top-level
// task starts only when the active one finishes; a task that never finishes
// blocks the queue (the busy step logs the queue's state to show it).
//
// Destroying the queue drops the waiting tasks without running them.

#include <pjsipkit/AsyncTask.h>
#include <pjsipkit/WorkQueue.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sip {

class AsyncTaskQueue {
public:
    enum class Priority { high, normal };
    static const char* rawValue(Priority priority);  // "high", "normal"

    // Scheduler steps after an addition and all task starts run on `dispatchQueue`.
    explicit AsyncTaskQueue(WorkQueue dispatchQueue);
    ~AsyncTaskQueue();
    AsyncTaskQueue(const AsyncTaskQueue&) = delete;
    AsyncTaskQueue& operator=(const AsyncTaskQueue&) = delete;

    // Returns at once; the task runs later. Any thread.
    void addTask(AsyncTask task, Priority priority);

    // Starts `task` asynchronously on `queue`; `completion` gets its result
    // when the body finishes it. A body that throws finishes with failure.
    static void startTask(AsyncTask task, const WorkQueue& queue, std::function<void(TaskResult)> completion);

    // Observation (diagnostics and tests).
    const WorkQueue& dispatchQueue() const;
    std::optional<AsyncTask> activeTask() const;
    std::size_t highPriorityCount() const;
    std::size_t normalPriorityCount() const;
    // "active <task> for <seconds> s, waiting high <n>, normal <m>" or "idle, ...".
    std::string stateDescription() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sip
