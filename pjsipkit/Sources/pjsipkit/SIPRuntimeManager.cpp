/*
 * Tracks whether the SIP engine is ready and lets callers wait for it, by callback or by blocking.
 * Waits sit in one process-wide list until the engine becomes ready, a start fails, a time limit
 * passes or a test reset drops them. Whoever removes a wait from the list under the lock is the
 * one who finishes it, so a completion runs once. Completions run outside that lock, because they
 * may start new waits. The setup functions install the managers and then bring up the user agent
 * in the background.
 */
#include <pjsipkit/SIPRuntimeManager.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogfileManager.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStunManager.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/TransportManager.h>

#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

#include <condition_variable>

namespace sip {

namespace {

std::atomic<bool> gAppRunning{false};
std::atomic<bool> gRestartInProgress{false};
// Held as a plain millisecond count so that it fits in an atomic; setWaitLimit() and waitLimit()
// convert.
std::atomic<long long> gWaitLimitMs{std::chrono::duration_cast<std::chrono::milliseconds>(
                                        SIPRuntimeManager::kDefaultWaitLimit)
                                        .count()};

// Waiters for a ready engine and the failure of the last start, if it failed.
struct WaitState {
    std::mutex mutex;
    std::list<std::shared_ptr<struct PendingWait>> waiters;
    std::optional<SIPError> lastFailure;
};

// One caller's wait, shared between the list and the caller still setting it up; the timer refers
// to it weakly.
struct PendingWait {
    StartCompletion completion;
    // The wait's time limit, withdrawn when the wait ends before it (under
    // the waits' lock): it would wake the pool for nothing.
    platform::Cancellable limit;
};

WaitState& waits() {
    static WaitState* state = new WaitState;  // outlives every thread that may still wait
    return *state;
}

// Call this without the waits' lock, which is not recursive and is taken here. The wait must
// already be off the list, or never have been on it.
void finish(const std::shared_ptr<PendingWait>& wait, Result<void> result) {
    platform::Cancellable limit;
    {
        std::lock_guard lock(waits().mutex);
        limit = std::move(wait->limit);
    }
    limit.cancel();
    if (wait->completion) {
        // Emptying the field before the call frees the captures as soon as the completion returns,
        // even if the wait itself lives on.
        StartCompletion completion = std::exchange(wait->completion, nullptr);
        completion(std::move(result));
    }
}

}  // namespace

struct SIPRuntimeManager::Waiter {};

// Owned by a shared_ptr so that weak_from_this() works in stopBackgroundTask(), and held on the
// heap so that it survives process exit.
std::shared_ptr<SIPRuntimeManager> SIPRuntimeManager::instance() {
    static std::shared_ptr<SIPRuntimeManager>* instance = new std::shared_ptr<SIPRuntimeManager>(
        std::make_shared<SIPRuntimeManager>());
    return *instance;
}

bool SIPRuntimeManager::appRunning() { return gAppRunning.load(); }

void SIPRuntimeManager::setAppRunning(bool running) {
    // Stored before flushIfReady() takes the lock: a wait queued just before the change is then
    // found by the flush, and a later one sees the new value.
    gAppRunning.store(running);
    SIPLogger::shared().verbose([running] { return std::string("App Running is now ") + (running ? "YES" : "NO"); },
                                "isAppRunning");
    if (running) flushIfReady();
}

bool SIPRuntimeManager::restartUnderWay() { return gRestartInProgress.load(); }

void SIPRuntimeManager::setRestartUnderWay(bool inProgress) {
    if (inProgress) {
        std::lock_guard lock(waits().mutex);
        // Cleared before the flag goes up, so the failure of an earlier start cannot be reported
        // for this one.
        waits().lastFailure.reset();  // a new start: earlier failures no longer count
    }
    gRestartInProgress.store(inProgress);
    if (!inProgress) flushIfReady();
}

void SIPRuntimeManager::flushIfReady() {
    std::list<std::shared_ptr<PendingWait>> ready;
    {
        std::lock_guard lock(waits().mutex);
        // Readiness is checked under the same lock that runWhenRunning() holds while it checks and
        // queues, so no wait slips in between the two unnoticed.
        if (!isReady()) return;
        ready.swap(waits().waiters);
    }
    for (auto& wait : ready) finish(wait, Result<void>::success());
}

void SIPRuntimeManager::reportStartFailure(const SIPError& error) {
    std::list<std::shared_ptr<PendingWait>> failed;
    {
        std::lock_guard lock(waits().mutex);
        // Kept for later callers as well: until a new start begins, runWhenRunning() fails at once
        // with this error unless the engine is ready.
        waits().lastFailure = error;
        failed.swap(waits().waiters);
    }
    for (auto& wait : failed) finish(wait, Result<void>::failure(error));
}

void SIPRuntimeManager::resetForTesting() {
    std::list<std::shared_ptr<PendingWait>> dropped;
    {
        std::lock_guard lock(waits().mutex);
        waits().lastFailure.reset();
        dropped.swap(waits().waiters);
    }
    // Both flags are cleared before the dropped waits finish, so their completions already see the
    // reset state.
    gAppRunning.store(false);
    gRestartInProgress.store(false);
    for (auto& wait : dropped) finish(wait, Result<void>::failure(SIPError::Code::timeout));
}

void SIPRuntimeManager::setWaitLimit(std::chrono::milliseconds limit) {
    gWaitLimitMs.store(limit.count());
    SIPDispatch::setWaitLimit(limit);  // waits for the worker share the limit
}

std::chrono::milliseconds SIPRuntimeManager::waitLimit() { return std::chrono::milliseconds(gWaitLimitMs.load()); }

// The completion may run on the calling thread before this returns, when the outcome is already
// known. Otherwise it runs on whichever thread ends the wait.
void SIPRuntimeManager::runWhenRunning(StartCompletion completion) {
    auto wait = std::make_shared<PendingWait>();
    wait->completion = std::move(completion);
    std::optional<Result<void>> now;
    {
        std::lock_guard lock(waits().mutex);
        if (isReady()) {
            now = Result<void>::success();
        } else if (!restartUnderWay() && waits().lastFailure) {
            now = Result<void>::failure(*waits().lastFailure);
        } else {
            waits().waiters.push_back(wait);
        }
    }
    if (now) {
        finish(wait, std::move(*now));
        return;
    }
    // A weak reference, so a pending timer does not keep a finished wait and its captures alive.
    std::weak_ptr<PendingWait> weak = wait;
    auto limit = platform::GlobalQueue::cancellableAsyncAfter(waitLimit(), [weak] {
        auto expired = weak.lock();
        if (!expired) return;
        {
            std::lock_guard lock(waits().mutex);
            auto& list = waits().waiters;
            auto at = std::find(list.begin(), list.end(), expired);
            if (at == list.end()) return;  // already finished
            list.erase(at);
        }
        SIPLogger::shared().error([] { return "PJR: Waiting for a running SIP engine timed out."; }, "runWhenRunning");
        finish(expired, Result<void>::failure(SIPError::Code::timeout));
    });
    // A wait that ended meanwhile lets its limit go here, after the lock.
    std::lock_guard lock(waits().mutex);
    const auto& list = waits().waiters;
    // The timer is created outside the lock, so the wait may have ended by now. Its limit is
    // stored only while it is still queued, since finish() would not come back to cancel it.
    if (std::find(list.begin(), list.end(), wait) != list.end()) wait->limit = std::move(limit);
}

// Adds a hop to the SIP worker, for both success and failure, so the completion does not run on
// the thread that ended the wait.
void SIPRuntimeManager::onWorkerThreadWhenRunning(StartCompletion completion) {
    runWhenRunning([completion = std::move(completion)](Result<void> result) mutable {
        SIPDispatch::async([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

Result<void> SIPRuntimeManager::ensureStarted(std::optional<std::chrono::milliseconds> limit) {
    if (isReady()) return Result<void>::success();
    // A ready engine has already returned success above, so these threads are refused only when
    // they would have to block. The refusal carries the same timeout code as a wait that ran out.
    if (platform::MainQueue::isMainThread() || SIPDispatch::shared().isWorkerThread()) {
        SIPLogger::shared().error([] { return "PJR: Refused to block the main or SIP thread waiting for a start."; },
                                  "ensureStarted()");
        return Result<void>::failure(SIPError::Code::timeout);
    }
    struct Box {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<void>> result;
    };
    // Shared with the callback because this function may time out and return first; the late
    // result then still has a valid place to go.
    auto box = std::make_shared<Box>();
    runWhenRunning([box](Result<void> result) {
        std::lock_guard lock(box->mutex);
        box->result = std::move(result);
        box->cv.notify_all();
    });
    // Locked only after runWhenRunning() returns: that call may deliver its result on this very
    // thread, which would deadlock on a mutex already held. The predicate below picks up a result
    // that came early.
    std::unique_lock lock(box->mutex);
    // The shorter limit wins. With a general limit of 5 s, passing 200 ms returns after 200 ms,
    // while passing 10 s still ends at about 5 s, when the queued wait itself times out.
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(waitLimit());
    if (!box->cv.wait_until(lock, deadline, [&] { return box->result.has_value(); })) {
        return Result<void>::failure(SIPError::Code::timeout);
    }
    return *box->result;
}

void SIPRuntimeManager::startBackgroundTask(const std::string& identifier) {
    if (auto d = delegate()) d->runtimeManagerStartBackgroundTask(*this, identifier);
}

void SIPRuntimeManager::startBackgroundTask(const std::string&, double) {}

void SIPRuntimeManager::stopBackgroundTask(const std::string& identifier) {
    std::weak_ptr<SIPRuntimeManager> weak = weak_from_this();
    Dispatch::sleepForMain(1.5, [weak, identifier] {
        // The manager and its delegate are both looked up when the delayed task runs, so a
        // delegate set in the meantime gets the call and a vanished one is skipped.
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->runtimeManagerStopBackgroundTask(*self, identifier);
    });
}

std::shared_ptr<SIPRuntimeManagerDelegate> SIPRuntimeManager::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

// Only a weak reference is kept; the owner must hold the delegate, and delegate() gives null once
// it is gone.
void SIPRuntimeManager::setDelegate(std::weak_ptr<SIPRuntimeManagerDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void SIPRuntimeManager::initiateInstances(Services services, std::weak_ptr<SIPRuntimeManagerDelegate> runtimeDelegate,
                                          std::weak_ptr<TransportManagerDelegate> transportDelegate,
                                          StartCompletion completion) {
    auto transportManager = std::make_shared<TransportManager>(std::move(transportDelegate));
    auto runtime = instance();
    // The registry and the delegate are in place before the background task is queued, so code run
    // by that task can find them.
    SIPServiceManager::initiateWithManagers(SIPServiceManager::Managers{
        runtime, std::move(services.push), SIPLogfileManager::sharedPointer(), &SIPSettings::shared(),
        &SIPStunManager::shared(), std::move(services.account), std::move(services.call), std::move(services.buddy),
        std::move(transportManager)});
    runtime->setDelegate(std::move(runtimeDelegate));
    Dispatch::background([completion = std::move(completion)]() mutable {
        SIPUserAgent::shared();
        runWhenRunning(std::move(completion));
    });
}

void SIPRuntimeManager::initiateInstancesWithoutDelegates(StartCompletion completion) {
    initiateInstances(Services{}, {}, {}, std::move(completion));
}

}  // namespace sip
