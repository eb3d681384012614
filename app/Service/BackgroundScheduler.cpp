/*
 * Runs the periodic refresh as a chain in which a launched task first requests its successor and
 * then starts a delayed fetch on the main queue. The fetch loads the call items, then the
 * voicemail list, and reports back through a completion callback that closes the task. The same
 * fetch can be started without a task through performFetch. The constructor fills in the
 * collaborators left out of the options, so the other methods use them unchecked.
 */
#include "app/Service/BackgroundScheduler.h"

#include "BackgroundManager/BackgroundManager.h"
#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

BackgroundScheduler& BackgroundScheduler::shared() {
    // Allocated once and never deleted, so the raw this held by the launch handler stays valid
    // through program exit.
    static auto* instance = new BackgroundScheduler(Options{});
    return *instance;
}

BackgroundScheduler::BackgroundScheduler(Options options) : options_(std::move(options)) {
    // The service is kept as a function and asked for at each use, so the scheduler holds no
    // service object of its own between calls.
    if (!options_.service) options_.service = [] { return QVServiceManager::sharedInstance(); };
    if (!options_.scheduler) options_.scheduler = &platform::BackgroundTaskScheduler::shared();
    if (!options_.backgroundManager) options_.backgroundManager = &backgroundmanager::BackgroundManager::shared();
    if (options_.identifier.empty()) options_.identifier = framework::Davirazizu::config().mainAppIdentifier() + ".refresh";
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

void BackgroundScheduler::register_() {
    // The handler captures this without a lifetime check, so a scheduler that registers must
    // outlive the registration.
    options_.scheduler->registerForTaskWithIdentifier(
        options_.identifier, [this](std::shared_ptr<platform::BackgroundTask> task) { handleLaunch(task); });
}

void BackgroundScheduler::handleLaunch(const std::shared_ptr<platform::BackgroundTask>& task) {
    auto& log = *options_.service()->environment().logger;
    log.info("BGTaskScheduler Handler.");
    // Only app-refresh tasks do work. Another kind is logged and completed at once, so it is not
    // left open.
    if (task->kind() == platform::BackgroundTaskKind::appRefresh) return executeRefreshTask(task);
    log.error("missmatch in Task Type");
    task->setTaskCompleted(true);
}

void BackgroundScheduler::executeRefreshTask(const std::shared_ptr<platform::BackgroundTask>& task) {
    // The next request goes in before this run's work, so the chain continues even if the fetch is
    // skipped or the task expires.
    sceduleAppRefreshTask();
    auto logger = options_.service()->environment().logger;
    logger->info("-> " + task->identifier());
    // A desktop never expires a task; the handler stays for the bookkeeping.
    std::weak_ptr<platform::BackgroundTask> weakTask = task;
    // The task keeps this handler, so a strong pointer to the task inside it would form a cycle
    // and the task would never be freed. The fetch callback below does hold the task strongly,
    // which keeps it alive until the work ends.
    task->setExpirationHandler([logger, weakTask] {
        auto expired = weakTask.lock();
        if (!expired) return;
        logger->info("<- expiration " + expired->identifier());
        expired->setTaskCompleted(true);
    });
    // The flag is ignored because a skipped fetch also counts as a finished task: with missed-call
    // notifications off, the completion gets false and the task is still completed as successful.
    performFetch(kTaskFetchDelay, [logger, task](bool) {
        logger->info("<- success " + task->identifier());
        task->setTaskCompleted(true);
    });
}

void BackgroundScheduler::sceduleAppRefreshTask() {
    auto& log = *options_.service()->environment().logger;
    log.info("->");
    // The date is a lower bound: a request made at 12:00:00 asks to begin no earlier than
    // 12:10:00.
    platform::BackgroundTaskRequest request{options_.identifier, options_.now() + kEarliestBegin,
                                            platform::BackgroundTaskKind::appRefresh};
    auto submitted = options_.scheduler->submit(request);
    // A failed submission is only logged. The pending list is still queried afterwards, so the log
    // shows what remains scheduled.
    if (!submitted) log.error("error in request: " + submitted.error().message);
    options_.scheduler->getPendingTaskRequests(
        [this](std::vector<platform::BackgroundTaskRequest> pending) { logCurrentPendingTasks(pending); });
}

void BackgroundScheduler::logCurrentPendingTasks(const std::vector<platform::BackgroundTaskRequest>& pending) {
    std::string text = "[";
    // The text starts as "[", so a size above 1 means an entry is already there and needs a
    // separator: two requests give "[a, b]", none gives "[]".
    for (const auto& request : pending) text += (text.size() > 1 ? ", " : "") + request.description();
    options_.service()->environment().logger->error("pending: " + text + "]");
}

void BackgroundScheduler::performFetch(double after, std::function<void(bool)> completion) {
    options_.service()->environment().logger->info("performFetch: Will try to load data for Notification. in " +
                                                   std::to_string(after) + " seconds");
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(after));
    // The guard ties the delayed call to lifetime_, since the lambda uses this after the wait.
    // With kTaskFetchDelay the wait is 100 ms.
    platform::MainQueue::asyncAfter(delay, lifetime_.guard([this, completion = std::move(completion)]() mutable {
        fetch(std::move(completion));
    }));
}

void BackgroundScheduler::fetch(std::function<void(bool)> completion) {
    auto service = options_.service();
    auto logger = service->environment().logger;
    auto* background = options_.backgroundManager;
    // Opens the background task that covers the whole fetch. Each way out must end it after
    // calling the completion: the early return below does so directly, the other paths through
    // finish.
    background->startFetchCompletionBackgroundTask();
    background->logBackgroundTimeRemaining();
    if (!service->environment().sharedDefaults->enableNotificationsForMissedCalls.wrappedValue()) {
        logger->info("performFetch: No Missed Call Notification Enabled. Will not Load.");
        if (completion) completion(false);
        background->endFetchCompletionBackroundTask();
        return;
    }
    logger->info("performFetch: Will try to load data for Notification.");
    // Held weakly so that a pending load does not keep the service alive by itself.
    std::weak_ptr<QVServiceManager> weakService = service;
    service->loadCallItemsAndSendLocalNotification([weakService, logger, background, completion]() mutable {
        logger->info("performFetch: Did Load Anrufe. for Local Notification.");
        auto service = weakService.lock();
        // The list result is not looked at, so a failed voicemail load also ends in
        // completion(true). That value means the fetch ran through, not that data arrived.
        auto finish = [logger, background, completion](ListLoadResult<QVVoiceMail>) mutable {
            logger->info("performFetch: did Load VoicemailList.");
            // The background task stays open for two more seconds after the voicemail answer, and
            // only then is the completion called.
            platform::MainQueue::asyncAfter(std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFetchCompletionDelay),
                                            [background, completion] {
                                                if (completion) completion(true);
                                                background->endFetchCompletionBackroundTask();
                                            });
        };
        // With the service gone there is no list to load, but finish must still run, or the
        // completion would never be called and the background task would stay open.
        if (!service) return finish(framework::QVServiceManagerError::unknown());
        service->loadVoicemailList(true, std::move(finish));
    });
}

}  // namespace app
