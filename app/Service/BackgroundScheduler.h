#pragma once
// Background refresh: one app-refresh request is kept pending with the
// background task scheduler (earliest ten minutes ahead); each run asks for
// the next one, reloads the call history with its missed-call
// notifications, then the voicemail list from the server, all under the
// fetch background task. The SIP event receiver starts the same fetch
// without a task when a call ends while the program is not active.
//
// Threads: the fetch runs on the main queue; register and schedule from any
// thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/BackgroundTaskScheduler.h"
#include "platform/Lifetime.h"

namespace backgroundmanager {
class BackgroundManager;
}

namespace app {

class QVServiceManager;

class BackgroundScheduler {
public:
    static constexpr std::chrono::seconds kEarliestBegin{600};
    static constexpr double kTaskFetchDelay = 0.1;
    static constexpr std::chrono::seconds kFetchCompletionDelay{2};

    struct Options {
        // none: the shared service object.
        std::function<std::shared_ptr<QVServiceManager>()> service;
        // none: the shared scheduler.
        platform::BackgroundTaskScheduler* scheduler = nullptr;
        // none: the shared background-task bookkeeping.
        backgroundmanager::BackgroundManager* backgroundManager = nullptr;
        // none: the edition's main application identifier + ".refresh".
        std::string identifier;
        // The wall clock of the request dates; none: the system clock.
        std::function<std::chrono::system_clock::time_point()> now;
    };

    static BackgroundScheduler& shared();
    explicit BackgroundScheduler(Options options);

    const std::string& identifier() const { return options_.identifier; }
    // Registers the launch handler for the identifier (once per launch).
    void register_();
    // Submits a new request (a failure is logged), then logs the pending ones.
    void sceduleAppRefreshTask();
    void executeRefreshTask(const std::shared_ptr<platform::BackgroundTask>& task);
    // After `after` seconds, on the main queue: the fetch; `completion`
    // (optional) gets true when it ran through, false when it was skipped.
    void performFetch(double after, std::function<void(bool)> completion = {});
    void logCurrentPendingTasks(const std::vector<platform::BackgroundTaskRequest>& pending);

private:
    void handleLaunch(const std::shared_ptr<platform::BackgroundTask>& task);
    void fetch(std::function<void(bool)> completion);

    Options options_;
    // Delayed fetches check that the scheduler still lives.
    platform::Lifetime lifetime_;
};

}  // namespace app
