#pragma once
// The application's entry into the SIP layer and the place where every caller
// learns whether the engine can be used.
//
// Two process-wide run flags (engine running, start under way) decide
// readiness: ready = running and no start under way. Callers that need the
// engine wait through whenReady / onWorkerThreadWhenRunning / ensureStarted.
// Every wait ends: with success once the engine is ready, with the start's
// error when the start under way fails (or the last start failed and none is
// under way), or with SIPError timeout after the wait limit. A wait before
// any start was requested waits for the first start.

#include <pjsipkit/SIPServiceManager.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class SIPRuntimeManager;
class TransportManagerDelegate;

class SIPRuntimeManagerDelegate {
public:
    virtual ~SIPRuntimeManagerDelegate() = default;
    virtual void runtimeManagerStartBackgroundTask(SIPRuntimeManager& manager, const std::string& identifier) = 0;
    virtual void runtimeManagerStopBackgroundTask(SIPRuntimeManager& manager, const std::string& identifier) = 0;
};

class SIPRuntimeManager : public CoreSIPRuntimeManager, public std::enable_shared_from_this<SIPRuntimeManager> {
public:
    static constexpr std::chrono::seconds kDefaultWaitLimit{30};

    // The managers of accounts, calls, pushes and subscriptions that the
    // registry is to hold (their own parts create them and set their
    // application delegates). Absent ones leave their slot empty.
    struct Services {
        std::shared_ptr<CoreSIPPushManager> push;
        std::shared_ptr<CoreSIPAccountManager> account;
        std::shared_ptr<CoreSIPCallManager> call;
        std::shared_ptr<CoreSIPBuddyManager> buddy;
    };

    // The start-up road: a new transport manager (with `transportDelegate`),
    // the registry filled with the shared log manager, settings, STUN manager
    // and `services`, the runtime delegate set, then on the global queue the
    // user agent fetched (its creation schedules the engine start) and
    // `completion` called with the first start's outcome.
    static void initiateInstances(Services services, std::weak_ptr<SIPRuntimeManagerDelegate> runtimeDelegate,
                                  std::weak_ptr<TransportManagerDelegate> transportDelegate,
                                  StartCompletion completion);
    static void initiateInstancesWithoutDelegates(StartCompletion completion);

    // The one instance (no public use beyond the registry and these statics).
    static std::shared_ptr<SIPRuntimeManager> instance();

    // Process-wide flags.
    static bool appRunning();
    static void setAppRunning(bool running);
    static bool restartUnderWay();
    static void setRestartUnderWay(bool inProgress);
    static bool isReady() { return appRunning() && !restartUnderWay(); }

    // Runs `completion` on the calling thread when ready at once, else on
    // the thread that ends the wait.
    static void runWhenRunning(StartCompletion completion);
    // Runs `completion` on the SIP worker thread (also its failure).
    static void onWorkerThreadWhenRunning(StartCompletion completion);
    // Blocks until ready (or failure, or `limit`). Refused at once with
    // SIPError timeout on the main thread and on the SIP worker thread when
    // the engine is not ready: those threads must never wait for a start.
    static Result<void> ensureStarted(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // How long a wait may last (tests shorten it).
    static void setWaitLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds waitLimit();

    // The user agent reports how a start ended: success flushes the waiters
    // once the flags say ready; failure ends every waiter with `error`.
    static void reportStartFailure(const SIPError& error);
    // Forget a recorded failure and the flags (tests).
    static void resetForTesting();

    // CoreSIPRuntimeManager
    bool isAppRunning() const override { return appRunning(); }
    void setIsAppRunning(bool running) override { setAppRunning(running); }
    bool restartInProgress() const override { return restartUnderWay(); }
    void setRestartInProgress(bool inProgress) override { setRestartUnderWay(inProgress); }
    void notifyAfterRestartFinished(StartCompletion completion) override { runWhenRunning(std::move(completion)); }
    // Delegate operation 1, on the calling thread; nothing without a delegate.
    void startBackgroundTask(const std::string& identifier) override;
    // Does nothing (kept for callers of the timed form).
    void startBackgroundTask(const std::string& identifier, double timeout);
    // Delegate operation 2, 1.5 s later on the main queue.
    void stopBackgroundTask(const std::string& identifier) override;

    std::shared_ptr<SIPRuntimeManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SIPRuntimeManagerDelegate> delegate);

    SIPRuntimeManager() = default;

private:
    struct Waiter;
    static void flushIfReady();

    mutable std::mutex delegateMutex_;
    std::weak_ptr<SIPRuntimeManagerDelegate> delegate_;
};

}  // namespace sip
