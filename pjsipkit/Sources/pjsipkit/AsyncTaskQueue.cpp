#include <pjsipkit/AsyncTaskQueue.h>

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SynchronizedArray.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

namespace sip {

namespace {

void debugLine(MessageProducer message, const char* function, std::source_location where = std::source_location::current()) {
    SIPLogger::shared().debug(
        [&]() -> std::optional<std::string> {
            std::optional<std::string> text = message();
            if (!text) return std::nullopt;
            return "AsyncTaskQueue: " + *text;
        },
        function, where);
}

const char* const kNoBreakSpace = "\xC2\xA0";

}  // namespace

struct AsyncTaskQueue::State : std::enable_shared_from_this<State> {
    explicit State(WorkQueue queue) : dispatchQueue(std::move(queue)) {}

    WorkQueue dispatchQueue;
    mutable std::recursive_mutex lock;  // every scheduler step and the end of a task
    std::optional<AsyncTask> activeTask;
    platform::Clock::time_point activeSince{};
    SynchronizedArray<AsyncTask> highPriorityTasks;
    SynchronizedArray<AsyncTask> normalPriorityTasks;

    void handleTasks(bool onNewTask);
    std::optional<AsyncTask> childTask(const UUID& uuid);
    void startChildsOf(const AsyncTask& task);
    std::string describe() const;
};

void AsyncTaskQueue::State::handleTasks(bool onNewTask) {
    std::lock_guard guard(lock);
    if (!activeTask) {
        std::optional<AsyncTask> next = highPriorityTasks.removeFirst();
        if (!next) next = normalPriorityTasks.removeFirst();
        activeTask = next;
        if (!next) {
            debugLine([] { return "No Tasks left. Will not Start new Task."; }, "handleTasks(onNewTask:)");
            return;
        }
        activeSince = dispatchQueue.clock()->now();
        debugLine([] { return "Start new Task."; }, "handleTasks(onNewTask:)");
        std::weak_ptr<State> weak = weak_from_this();
        startTask(std::move(*next), dispatchQueue, [weak](TaskResult) {
            // The result is the task's own business; a failure ends it like a success.
            auto self = weak.lock();
            if (!self) return;  // the queue is gone
            debugLine([] { return "Task finished"; }, "handleTasks(onNewTask:)");
            {
                std::lock_guard endGuard(self->lock);
                self->activeTask.reset();
            }
            self->handleTasks(false);
        });
        return;
    }

    debugLine(
        [&] {
            return std::string("A Task is currently Active. will not start another one right now. ") +
                   (onNewTask ? "Called For Added New Task" : "");
        },
        "handleTasks(onNewTask:)");
    // What waits behind whom, and for how long: a task that never finishes shows here.
    debugLine([&] { return "State: " + describe(); }, "handleTasks(onNewTask:)");
    startChildsOf(*activeTask);
}

std::optional<AsyncTask> AsyncTaskQueue::State::childTask(const UUID& uuid) {
    for (SynchronizedArray<AsyncTask>* list : {&highPriorityTasks, &normalPriorityTasks}) {
        for (const AsyncTask& waiting : list->allElements()) {
            SIPLogger::shared().verbose(
                [&] {
                    return std::string("Value Parent:") + kNoBreakSpace +
                           (waiting.parentUUID ? waiting.parentUUID->toString() : std::string("nil"));
                },
                "childTask(uuid:)");
        }
        std::optional<AsyncTask> child =
            list->removeFirst([&](const AsyncTask& t) { return t.parentUUID && *t.parentUUID == uuid; });
        if (child) return child;
    }
    return std::nullopt;
}

void AsyncTaskQueue::State::startChildsOf(const AsyncTask& task) {
    std::optional<AsyncTask> child = childTask(task.uuid);
    if (!child) return;
    SIPLogger::shared().info([] { return "start with child"; }, "startChildsOf(task:)");
    startTask(std::move(*child), dispatchQueue, [](TaskResult) {
        SIPLogger::shared().info([] { return "Okay done with child"; }, "startChildsOf(task:)");
    });
}

std::string AsyncTaskQueue::State::describe() const {
    std::lock_guard guard(lock);
    std::string text;
    if (activeTask) {
        const double seconds =
            std::chrono::duration<double>(dispatchQueue.clock()->now() - activeSince).count();
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
        text = "active " + activeTask->description() + " for " + buffer + " s";
    } else {
        text = "idle";
    }
    return text + ", waiting high " + std::to_string(highPriorityTasks.count()) + ", normal " +
           std::to_string(normalPriorityTasks.count());
}

const char* AsyncTaskQueue::rawValue(Priority priority) {
    return priority == Priority::high ? "high" : "normal";
}

AsyncTaskQueue::AsyncTaskQueue(WorkQueue dispatchQueue) : state_(std::make_shared<State>(std::move(dispatchQueue))) {}

AsyncTaskQueue::~AsyncTaskQueue() = default;

void AsyncTaskQueue::addTask(AsyncTask task, Priority priority) {
    debugLine([&] { return std::string("Adding Task with priority ") + rawValue(priority) + " " + task.description(); },
              "addTask(_:priority:)");
    (priority == Priority::high ? state_->highPriorityTasks : state_->normalPriorityTasks).append(std::move(task));
    std::weak_ptr<State> weak = state_;
    state_->dispatchQueue.async([weak] {
        if (auto self = weak.lock()) self->handleTasks(true);
    });
}

void AsyncTaskQueue::startTask(AsyncTask task, const WorkQueue& queue, std::function<void(TaskResult)> completion) {
    queue.async([task = std::move(task), queue, completion = std::move(completion)]() mutable {
        AsyncTask::TaskController controller{
            queue, std::make_shared<OneTimeCallableClosure<TaskResult>>(std::move(completion)), task.uuid};
        std::string failure;
        try {
            if (task.closure) {
                task.closure(controller);
                return;
            }
            failure = "has no body";
        } catch (const std::exception& e) {
            failure = std::string("threw: ") + e.what();
        } catch (...) {
            failure = "threw an unknown exception";
        }
        // A body that cannot run would otherwise never finish and block its queue.
        SIPLogger::shared().error(
            [&] { return "AsyncTaskQueue: Task " + task.name + " " + failure + ". Finishing it with failure."; },
            "startTask");
        controller.finish(TaskResult::failure(AnyError::foreign("Task " + task.name + " " + failure)));
    });
}

const WorkQueue& AsyncTaskQueue::dispatchQueue() const {
    return state_->dispatchQueue;
}

std::optional<AsyncTask> AsyncTaskQueue::activeTask() const {
    std::lock_guard guard(state_->lock);
    return state_->activeTask;
}

std::size_t AsyncTaskQueue::highPriorityCount() const {
    return state_->highPriorityTasks.count();
}

std::size_t AsyncTaskQueue::normalPriorityCount() const {
    return state_->normalPriorityTasks.count();
}

std::string AsyncTaskQueue::stateDescription() const {
    return state_->describe();
}

}  // namespace sip
