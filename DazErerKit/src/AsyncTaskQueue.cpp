#include "DazErerKit/AsyncTaskQueue.h"

#include <mutex>
#include <optional>
#include <utility>

namespace dazererkit {

struct AsyncTaskQueue::State : std::enable_shared_from_this<AsyncTaskQueue::State> {
    explicit State(platform::DispatchQueue queue) : dispatchQueue(std::move(queue)) {}

    // Checking for an active task, taking the next and marking it active is
    // one step under `mutex`, so two tasks are never active at once.
    void startNext()
    {
        std::optional<AsyncTask> next;
        {
            std::lock_guard lock(mutex);
            if (active) return;
            next = highPriorityTasks.removeFirst();
            if (!next) next = normalPriorityTasks.removeFirst();
            if (!next) return;
            active = true;
        }
        std::weak_ptr<State> weak = weak_from_this();
        auto handler = [weak, called = std::make_shared<std::once_flag>()] {
            std::call_once(*called, [&] {
                if (auto self = weak.lock()) self->finishActive();
            });
        };
        dispatchQueue.async([body = std::move(next->closure), queue = dispatchQueue, handler]() mutable {
            if (body) body(AsyncTask::TaskController{queue, handler});
        });
    }

    void finishActive()
    {
        {
            std::lock_guard lock(mutex);
            active = false;
        }
        startNext();
    }

    platform::DispatchQueue dispatchQueue;
    mutable std::mutex mutex;
    bool active = false;
    SynchronizedArray<AsyncTask> highPriorityTasks;
    SynchronizedArray<AsyncTask> normalPriorityTasks;
};

const char* AsyncTaskQueue::rawValue(Priority priority)
{
    return priority == Priority::high ? "high" : "normal";
}

AsyncTaskQueue::AsyncTaskQueue(platform::DispatchQueue dispatchQueue)
    : state_(std::make_shared<State>(std::move(dispatchQueue)))
{
}

void AsyncTaskQueue::addTask(AsyncTask task, Priority priority)
{
    (priority == Priority::high ? state_->highPriorityTasks : state_->normalPriorityTasks).append(std::move(task));
    std::weak_ptr<State> weak = state_;
    state_->dispatchQueue.async([weak] {
        if (auto self = weak.lock()) self->startNext();
    });
}

bool AsyncTaskQueue::isIdle() const
{
    std::lock_guard lock(state_->mutex);
    return !state_->active;
}

std::size_t AsyncTaskQueue::waitingCount() const
{
    return state_->highPriorityTasks.count() + state_->normalPriorityTasks.count();
}

}  // namespace dazererkit
