#pragma once
// A completion-driven task: its body starts the work and must later finish
// the task exactly once through the controller it receives (finish() or the
// taskHandler). Later invocations are ignored. A task that never finishes
// keeps the queue that runs it busy for ever, so every body must reach
// finish() on every path, errors and time-outs included.

#include <pjsipkit/OneTimeCallableClosure.h>
#include <pjsipkit/Result.h>
#include <pjsipkit/UUID.h>
#include <pjsipkit/WorkQueue.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sip {

struct AsyncTask {
    struct TaskController {
        // The queue the task was started on; a sequence starts its members here.
        WorkQueue queue;
        std::shared_ptr<OneTimeCallableClosure<TaskResult>> taskHandler;
        // The running task's uuid: the parentUUID its child tasks carry.
        UUID taskUUID;

        // Finishes the task (first call only).
        void finish(TaskResult result) const { taskHandler->call(std::move(result)); }
    };

    std::function<void(TaskController)> closure;
    UUID uuid = UUID::random();
    std::optional<UUID> parentUUID;
    std::string name;

    AsyncTask() = default;
    AsyncTask(std::string name, std::function<void(TaskController)> closure,
              std::optional<UUID> parentUUID = std::nullopt)
        : closure(std::move(closure)), parentUUID(parentUUID), name(std::move(name)) {}

    // A task that runs `tasks` one after another on its controller's queue and
    // finishes with the first failure (the rest never start) or with success.
    // Named "Sequence with " + the member names joined by ",".
    static AsyncTask sequence(std::vector<AsyncTask> tasks, std::optional<UUID> parentUUID = std::nullopt);

    // Textual form for logs: name, uuid and parent.
    std::string description() const;
};

}  // namespace sip
