#pragma once
// The background task scheduler of a desktop: there is no system that wakes
// a program, so a registered handler runs on the main queue once the
// earliest begin date of its pending request has passed while the program
// runs. One request is pending per identifier (a new one replaces it).
// Background time is unlimited: a task's expiration handler never runs.
//
// Threads: register, submit and the pending list from any thread (one
// lock); handlers run on the main queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace platform {

enum class BackgroundTaskKind { appRefresh, processing };

class BackgroundTask {
public:
    BackgroundTask(std::string identifier, BackgroundTaskKind kind)
        : identifier_(std::move(identifier)), kind_(kind) {}
    const std::string& identifier() const { return identifier_; }
    BackgroundTaskKind kind() const { return kind_; }
    // Kept for the caller's bookkeeping; the desktop never expires a task.
    void setExpirationHandler(std::function<void()> handler);
    // The first call counts; later calls are ignored.
    void setTaskCompleted(bool success);
    std::optional<bool> completed() const;

private:
    const std::string identifier_;
    const BackgroundTaskKind kind_;
    mutable std::mutex mutex_;
    std::function<void()> expirationHandler_;
    std::optional<bool> completed_;
};

struct BackgroundTaskRequest {
    std::string identifier;
    std::chrono::system_clock::time_point earliestBeginDate;
    BackgroundTaskKind kind = BackgroundTaskKind::appRefresh;
    // "<identifier> earliest <seconds since 1970>".
    std::string description() const;
};

class BackgroundTaskScheduler {
public:
    using LaunchHandler = std::function<void(std::shared_ptr<BackgroundTask>)>;
    struct Options {
        // The wall clock of the begin dates; none: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;
    };

    static BackgroundTaskScheduler& shared();
    explicit BackgroundTaskScheduler(Options options = {});
    ~BackgroundTaskScheduler();

    // False when the identifier already has a handler (the first stays).
    bool registerForTaskWithIdentifier(const std::string& identifier, LaunchHandler handler);
    // Fails for an identifier without a handler.
    Result<void> submit(const BackgroundTaskRequest& request);
    std::vector<BackgroundTaskRequest> pendingTaskRequests() const;
    void getPendingTaskRequests(const std::function<void(std::vector<BackgroundTaskRequest>)>& completion) const;
    // Starts the handler of `identifier` with a task of `kind` now, on the
    // main queue, as the system would (a pending request stays).
    void launch(const std::string& identifier, BackgroundTaskKind kind);

private:
    void fire(const std::string& identifier, std::uint64_t generation);

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, LaunchHandler> handlers_;
    std::map<std::string, std::pair<BackgroundTaskRequest, std::uint64_t>> pending_;
    std::uint64_t nextGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform
