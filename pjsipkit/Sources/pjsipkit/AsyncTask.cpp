#include <pjsipkit/AsyncTask.h>

#include <pjsipkit/AsyncTaskQueue.h>

#include <mutex>

namespace sip {

namespace {

// Shared by every run of one sequence task: the members and the next position.
struct SequenceState {
    std::mutex mutex;
    std::vector<AsyncTask> tasks;
    std::size_t position = 0;
};

void runNext(const std::shared_ptr<SequenceState>& state, const AsyncTask::TaskController& controller) {
    std::optional<AsyncTask> next;
    {
        std::lock_guard lock(state->mutex);
        if (state->position < state->tasks.size()) next = state->tasks[state->position++];
    }
    if (!next) {
        controller.finish(TaskResult::success());
        return;
    }
    AsyncTaskQueue::startTask(std::move(*next), controller.queue, [state, controller](TaskResult result) {
        if (!result.ok()) {
            controller.finish(std::move(result));
        } else {
            runNext(state, controller);
        }
    });
}

}  // namespace

AsyncTask AsyncTask::sequence(std::vector<AsyncTask> tasks, std::optional<UUID> parentUUID) {
    std::string name = "Sequence with ";
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (i) name += ',';
        name += tasks[i].name;
    }
    auto state = std::make_shared<SequenceState>();
    state->tasks = std::move(tasks);
    return AsyncTask(
        std::move(name), [state](TaskController controller) { runNext(state, controller); }, parentUUID);
}

std::string AsyncTask::description() const {
    return "AsyncTask(name: " + name + ", uuid: " + uuid.toString() +
           ", parentUUID: " + (parentUUID ? parentUUID->toString() : std::string("nil")) + ")";
}

}  // namespace sip
