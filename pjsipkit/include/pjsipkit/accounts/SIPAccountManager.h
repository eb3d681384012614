#pragma once
// The owner of the layer's SIP accounts: adds them to the engine, registers,
// unregisters and removes them, keeps their registrations up (application
// state, connectivity, engine restarts) and turns the engine's registration
// events into account states, the `connected` flag and delegate calls.
//
// Threads: engine work runs on the SIP worker thread; each account's tasks
// start one at a time on the main queue; additions and rebuilds of the list
// run one at a time on the "SIPACC" queue. Every operation with a completion
// calls it exactly once, on the thread that produced the outcome.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPServiceManager.h>
#include <pjsipkit/accounts/Account.h>
#include <pjsipkit/accounts/SIPAccountConfig.h>

#include <platform/Cancellable.h>
#include <platform/Clock.h>
#include <platform/CurrentValueSubject.h>
#include <platform/DispatchQueue.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class AppLifecycle;
enum class AppState;
}  // namespace platform

namespace sip {

class SIPStack;
class SIPAccountManagerDelegate;

class SIPAccountManager : public CoreSIPAccountManager, public std::enable_shared_from_this<SIPAccountManager> {
public:
    enum class AppState : std::uint8_t { inactive = 0, background = 1, active = 2 };
    enum class DeregistrationRule : std::uint8_t { shouldBeRegistered = 0, shouldNotBeRegistered = 1 };
    using AccountPtr = std::shared_ptr<Account>;
    using Completion = std::function<void(Result<void>)>;
    using AccountCompletion = std::function<void(Result<AccountPtr>)>;
    using RuleFunction = std::function<DeregistrationRule(const Account&)>;

    // "AppState: inactive", "AppState: background", "AppState: active".
    static const char* text(AppState state);
    // The platform's state as the layer sees it: a window brought back but
    // not yet active counts as inactive.
    static AppState sipAppState(platform::AppState state);

    // What the manager needs of the call, push, subscription and codec
    // parts. Absent hooks count as: no call active, no push yet, nothing to do.
    struct Hooks {
        std::function<bool()> isOneCallActive;
        std::function<std::optional<platform::Clock::time_point>()> lastPushDate;
        std::function<void()> prepareSIPForInactivity;
        std::function<void()> markSubscriptionsForForceRefresh;
        std::function<void()> refreshSubscriptionsAfterRegisterInForground;
        std::function<void()> reapplyCodecPriorities;
        // Completes with the number of calls re-invited.
        std::function<void(std::function<void(Result<int>)>)> reinviteActiveCalls;
    };

    struct Options {
        // The running engine (worker thread only); empty: the shared user agent's.
        std::function<SIPStack*()> stack;
        // The life-cycle bus to follow; null: the shared one. Not followed
        // when followLifecycle is off (tests set applicationState themselves).
        platform::AppLifecycle* lifecycle = nullptr;
        bool followLifecycle = true;
        Hooks hooks;
    };

    // The process-wide manager, created on first use with default options.
    static std::shared_ptr<SIPAccountManager> shared();
    // A manager of its own (the program's start-up or tests).
    static std::shared_ptr<SIPAccountManager> create(Options options);

    // Replaces the hooks into the neighbouring services (start-up wiring).
    void setHooks(Hooks hooks);

    // --- state ------------------------------------------------------------
    bool connected() const { return connected_.value(); }
    platform::Publisher<bool> connectedPublisher() const { return connected_.publisher(); }
    std::shared_ptr<SIPAccountManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SIPAccountManagerDelegate> delegate);
    AppState applicationState() const;
    // Runs the state observer (also for an unchanged value).
    void setApplicationState(AppState state);
    DeregistrationRule acountDeregistrationRule(const Account& account) const;
    void setAcountDeregistrationRule(RuleFunction rule);
    // The default rule: not registered only in the background without a
    // call and without a push in the last 5 s.
    DeregistrationRule defaultDeregistrationRule() const;
    std::vector<AccountPtr> allAccounts() const;
    double accountTimeout() const;
    void setAccountTimeout(double seconds);
    std::optional<SIPAccountConfig> configFor(std::int32_t stackId) const;

    // --- connectivity and queries -----------------------------------------
    void handleConnectionChanged(bool isConnected);
    // Fails with invalidAccountId when there is no default account, with
    // timeout when the SIP worker cannot answer within its wait limit.
    void defaultAccount(const AccountCompletion& completion);
    AccountPtr defaultAccountNow();
    AccountPtr accountWithAccountID(std::int32_t id) const;
    bool sipRegistrationProgessActive() const override;

    // --- tasks, removal -----------------------------------------------------
    void deregister(const AccountPtr& account, Completion completion);
    // Where removeAllAccounts reports when there were accounts to remove: on
    // the main queue, or on the thread that finished the last removal, for a
    // caller that waits for it on the main thread (the program's end).
    enum class RemovalReport : std::uint8_t { onMainQueue, whereFinished };
    void removeAllAccounts(Completion completion, RemovalReport report = RemovalReport::onMainQueue);
    void remove(const AccountPtr& account, Completion completion);
    void registerAccount(const AccountPtr& account, int retries, Completion completion);
    void deregister(const AccountPtr& account, int retries, Completion completion);
    // Adds a "registerAccount" task.
    void addRegisterTask(const AccountPtr& account, Completion completion);

    // --- adding -------------------------------------------------------------
    void addAcccountWithConfigation(SIPAccountConfig config, bool removeOtherAccounts,
                                    std::optional<double> expirationToPreventReregister,
                                    AccountCompletion completion);

    // --- upkeep -------------------------------------------------------------
    void recreateAllAccounts();
    void markAccountsForRestart() override;
    void forgetAccountsMarkedForRestart() override;
    void reAddAllAccountsAfterRestart(std::function<void()> completion) override;
    void refreshRegistrationOfDefaultAccount() override;
    void refreshRegistration(const AccountPtr& account);
    void ensureDefaultAccountHasRegistration(double maximumWait, std::function<void(AccountPtr)> completion);
    void ensureDefaultAccountHasRegistration(platform::Clock::time_point deadline,
                                             std::function<void(AccountPtr)> completion);
    std::uint64_t numberOfAccounts() const override;

    // --- engine events --------------------------------------------------------
    int onAccountState(LinphoneAccount* account, const PjsuaRegInfo& info) override;
    // The same by the layer's account id (worker thread).
    int onAccountState(std::int32_t accountId, const PjsuaRegInfo& info);

    ~SIPAccountManager() override;

private:
    Result<AccountPtr> readDefaultAccount();
    explicit SIPAccountManager(Options options);
    void followLifecycle();
    void onForeground();
    void onBackground();

    SIPStack* stack() const;
    static void onWorker(std::function<void()> work);
    void setConnectedFromAccounts();

    void registerAccountTask(const AccountPtr& account, Completion completion);
    void deRegisterAccountTask(const AccountPtr& account, Completion completion);
    AsyncTask makeTask(const char* name, const AccountPtr& account, Completion completion, bool registration);
    void internalRegister(const AccountPtr& account, Completion completion);
    void internalDeregister(const AccountPtr& account, Completion completion);
    void internalAdd(const SIPAccountConfig& config, bool autoRegister, AccountCompletion completion);
    void notifiyRegistration(const AccountPtr& account, double timeout, Completion completion);
    void notifiyDeregistration(const AccountPtr& account, double timeout, Completion completion);
    void onManualAccountTimeout();
    void removal(const AccountPtr& account, const Completion& completion);
    void refreshAccountInfos(Account& account);
    void resetTransports();

    Hooks hooks() const;

    Options options_;
    mutable std::mutex hooksMutex_;
    platform::DispatchQueue workingQueue_{"SIPACC"};
    platform::CurrentValueSubject<bool> connected_{false};
    platform::Cancellable lifecycleSubscription_;

    mutable std::mutex mutex_;
    std::weak_ptr<SIPAccountManagerDelegate> delegate_;
    AppState applicationState_ = AppState::inactive;
    RuleFunction rule_;
    std::vector<AccountPtr> allAccounts_;
    // The accounts listed when the current engine start began (markAccountsForRestart).
    std::optional<std::vector<AccountPtr>> accountsOfLastStart_;
    std::map<std::int32_t, SIPAccountConfig> configs_;
    double accountTimeout_ = 3.6;
};

}  // namespace sip
