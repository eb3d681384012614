#include "platform/BackgroundTaskScheduler.h"

#include <algorithm>

#include "platform/MainQueue.h"

namespace platform {

void BackgroundTask::setExpirationHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    expirationHandler_ = std::move(handler);
}

void BackgroundTask::setTaskCompleted(bool success) {
    std::lock_guard lock(mutex_);
    if (!completed_) completed_ = success;
}

std::optional<bool> BackgroundTask::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

std::string BackgroundTaskRequest::description() const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(earliestBeginDate.time_since_epoch()).count();
    return identifier + " earliest " + std::to_string(seconds);
}

BackgroundTaskScheduler& BackgroundTaskScheduler::shared() {
    static auto* instance = new BackgroundTaskScheduler();
    return *instance;
}

BackgroundTaskScheduler::BackgroundTaskScheduler(Options options) : options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

BackgroundTaskScheduler::~BackgroundTaskScheduler() = default;

bool BackgroundTaskScheduler::registerForTaskWithIdentifier(const std::string& identifier, LaunchHandler handler) {
    std::lock_guard lock(mutex_);
    return handlers_.emplace(identifier, std::move(handler)).second;
}

Result<void> BackgroundTaskScheduler::submit(const BackgroundTaskRequest& request) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!handlers_.count(request.identifier)) {
            return Error{0, "no launch handler registered for " + request.identifier};
        }
        generation = ++nextGeneration_;
        pending_[request.identifier] = {request, generation};
    }
    const auto wait = std::max(request.earliestBeginDate - options_.now(), std::chrono::system_clock::duration::zero());
    std::weak_ptr<int> alive = alive_;
    MainQueue::asyncAfter(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait),
                          [this, alive, identifier = request.identifier, generation] {
                              if (alive.lock()) fire(identifier, generation);
                          });
    return {};
}

void BackgroundTaskScheduler::fire(const std::string& identifier, std::uint64_t generation) {
    LaunchHandler handler;
    BackgroundTaskKind kind = BackgroundTaskKind::appRefresh;
    {
        std::lock_guard lock(mutex_);
        auto entry = pending_.find(identifier);
        // A replaced request's timer is stale.
        if (entry == pending_.end() || entry->second.second != generation) return;
        kind = entry->second.first.kind;
        pending_.erase(entry);
        auto found = handlers_.find(identifier);
        if (found == handlers_.end()) return;
        handler = found->second;
    }
    // Outside the lock: the handler submits the next request.
    handler(std::make_shared<BackgroundTask>(identifier, kind));
}

std::vector<BackgroundTaskRequest> BackgroundTaskScheduler::pendingTaskRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<BackgroundTaskRequest> requests;
    for (const auto& [identifier, entry] : pending_) requests.push_back(entry.first);
    return requests;
}

void BackgroundTaskScheduler::getPendingTaskRequests(
    const std::function<void(std::vector<BackgroundTaskRequest>)>& completion) const {
    completion(pendingTaskRequests());
}

void BackgroundTaskScheduler::launch(const std::string& identifier, BackgroundTaskKind kind) {
    std::weak_ptr<int> alive = alive_;
    MainQueue::async([this, alive, identifier, kind] {
        if (!alive.lock()) return;
        LaunchHandler handler;
        {
            std::lock_guard lock(mutex_);
            auto found = handlers_.find(identifier);
            if (found == handlers_.end()) return;
            handler = found->second;
        }
        handler(std::make_shared<BackgroundTask>(identifier, kind));
    });
}

}  // namespace platform
