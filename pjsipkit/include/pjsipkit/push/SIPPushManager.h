#pragma once
// The SIP layer's receiver of VoIP pushes and the place where the layer
// withdraws from the PBX before the application becomes inactive.
//
// Pushes: registers with the push registry for the VoIP type, keeps the
// token (lower-case hex) under "x-voippush" in the standard defaults and
// hands it to the delegate; for every push it records the time, holds the
// "PushBackground" task, hands the payload to the delegate, completes the
// push at once and, some seconds later, prepares SIP for inactivity when the
// application is still in the background.
//
// Inactivity: with no call, no external call, no push in the last 5 s and
// the application in the background (or the reason being the background),
// every account is deregistered, the presence subscriptions are removed and
// the transports are reset once nothing is registered any more.
//
// Threads: registry reports arrive on the main queue; delayed work runs on
// the global queue and the main queue; the per-account step on the SIP
// worker thread. No operation reports an error to its caller.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPServiceManager.h>
#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/push/SIPPushManagerDelegate.h>

#include <platform/Clock.h>
#include <platform/DefaultsSuite.h>
#include <platform/PushRegistry.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class SIPPushManager : public CoreSIPPushManager,
                       public platform::PushRegistryDelegate,
                       public std::enable_shared_from_this<SIPPushManager> {
public:
    enum class InactivityReason : std::uint8_t { background, afterCall, pushTimeout, afterExternalCall };
    // "background", "afterCall", "pushTimeout", "afterExternalCall".
    static const char* rawValue(InactivityReason reason);
    static std::optional<InactivityReason> inactivityReason(const std::string& rawValue);

    using AccountPtr = std::shared_ptr<Account>;
    using Completion = std::function<void(Result<void>)>;
    using Work = std::function<void()>;

    static constexpr double timeoutForCallCheck = 9.0;
    static constexpr double kRecentPushGuard = 5.0;
    static constexpr double kAfterCallDelay = 0.5;
    static constexpr double kRestartWarningWindow = 20.0;
    static constexpr const char* kBackgroundTaskNamePush = "PushBackground";
    static constexpr const char* kVoipPushKey = "x-voippush";
    static constexpr const char* kStartupDateKey = "startupDate";

    // What the manager needs of the platform and of the other managers.
    // Empty members count as: nothing to do, nothing known.
    struct Environment {
        // The standard defaults (token, start date).
        std::shared_ptr<platform::DefaultsSuite> defaults;
        // Makes a registry that reports on the given queue (the desktop's by default).
        std::function<std::shared_ptr<platform::PushRegistry>(platform::PushRegistry::CallbackQueue)> makeRegistry;
        std::function<SIPAccountManager::AppState()> applicationState;
        std::function<std::vector<AccountPtr>()> allAccounts;
        std::function<bool()> isOneExternalCallRegistered;
        // The number of active calls, reported on the SIP worker thread once the engine runs.
        std::function<void(std::function<void(std::size_t)>)> countActiveCalls;
        // The number of calls the engine holds at all (SIP worker thread).
        std::function<std::size_t()> countAllCalls;
        // Adds the account manager's "Deregister Account" task (high priority).
        std::function<void(const AccountPtr&, Completion)> deregister;
        // Removes every presence subscription.
        std::function<void(Work)> unsubscribeAll;
        std::function<void(Work)> onWorker;
        // Runs work on the global queue after a delay in seconds.
        std::function<void(double, Work)> background;
        std::function<void(const std::string&)> startBackgroundTask;
        std::function<void(const std::string&)> stopBackgroundTask;
        // Shuts every transport down (the transport manager's resetAll).
        std::function<void()> resetTransports;
        std::function<bool()> restartInProgress;
        // The audio session after a call.
        std::function<void()> deactivateAudioSession;
        std::function<bool()> isMuted;
        std::function<void()> unmute;
    };

    // The process-wide manager on the shared managers and the desktop registry.
    static std::shared_ptr<SIPPushManager> shared();
    static std::shared_ptr<SIPPushManager> create(Environment environment);
    explicit SIPPushManager(Environment environment);

    std::shared_ptr<SIPPushManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SIPPushManagerDelegate> delegate);
    std::optional<platform::Clock::time_point> lastPushDate() const;
    void setLastPushDate(std::optional<platform::Clock::time_point> date);
    // Read through from "x-voippush" while nothing is cached.
    std::optional<std::string> voipPushToken();
    void setVoipPushToken(std::optional<std::string> token);
    // The registry made by the last registerForVoIPPush (tests feed it).
    std::shared_ptr<platform::PushRegistry> registry() const;

    // Each byte as two lower-case hexadecimal digits.
    static std::string hexString(const std::vector<std::uint8_t>& bytes);

    // CoreSIPPushManager
    void registerForVoIPPush() override;
    void resetAndFreeTCPTransport() override;

    // PushRegistryDelegate (main queue)
    void pushRegistryDidUpdate(platform::PushRegistry& registry, const platform::PushToken& token,
                               const std::string& type) override;
    void pushRegistryDidInvalidatePushToken(platform::PushRegistry& registry, const std::string& type) override;
    void pushRegistryDidReceiveIncomingPush(platform::PushRegistry& registry, const platform::PushPayload& payload,
                                            const std::string& type, std::function<void()> completion) override;

    // Inactivity.
    void prepareSIPForInactivty(InactivityReason reason);
    void prepareSIPForInactivty(const AccountPtr& account, InactivityReason reason);
    // After a call (the call manager, 0.5 s after a call ended).
    void deactivateAudioSessionAfterCall();
    void onAfterCall();

private:
    void checkOrWarnStartUp();
    void unregisterAfterTimeout();
    void unmuteAfterCall();
    void afterDeregistration(const AccountPtr& account, InactivityReason reason, Result<void> result);
    SIPAccountManager::AppState applicationState() const;
    void onWorker(Work work) const;
    void background(double seconds, Work work) const;
    void startBackgroundTask(const std::string& name) const;
    void stopBackgroundTask(const std::string& name) const;

    Environment environment_;
    mutable std::mutex mutex_;
    std::weak_ptr<SIPPushManagerDelegate> delegate_;
    std::optional<platform::Clock::time_point> lastPushDate_;
    std::optional<std::string> voipPushToken_;
    std::shared_ptr<platform::PushRegistry> registry_;
};

}  // namespace sip
