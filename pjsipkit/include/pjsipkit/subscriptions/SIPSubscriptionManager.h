#pragma once
// Presence subscriptions of watched numbers (busy lamps): one SIPSubscription
// per number, subscribed through the engine's buddies on the default (or a
// given) account, and every engine report turned into one of the buddy
// states for the delegate.
//
// Threads: operations return at once. Each subscribe or unsubscribe of a
// number runs as one task on its account's task queue and does its engine
// work on the SIP worker thread; its completion fires exactly once, on the
// engine's report, directly, or at its time-out (on the main queue).
// Callers must not assume a thread for a completion. Engine reports
// (onBuddyChange) arrive on the SIP worker thread and call the delegate there.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPServiceManager.h>
#include <pjsipkit/SIPTimeoutableCompletion.h>
#include <platform/SynchronizedDictionary.h>
#include <pjsipkit/UUID.h>
#include <pjsipkit/WorkQueue.h>
#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/subscriptions/SIPSubscription.h>
#include <pjsipkit/subscriptions/SIPSubscriptionManagerBuddyState.h>
#include <pjsipkit/subscriptions/SIPSubscriptionManagerDelegate.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class SIPStack;

class SIPSubscriptionManager : public CoreSIPBuddyManager, public std::enable_shared_from_this<SIPSubscriptionManager> {
public:
    enum class RegistrationRule : std::uint8_t { registerAllowed, registerNotAllowed, unregisterNeccessary };
    using AccountPtr = std::shared_ptr<Account>;
    using SubscriptionPtr = std::shared_ptr<SIPSubscription>;
    using Completion = std::function<void(Result<void>)>;
    using RuleFunction = std::function<RegistrationRule(const Account&, const SIPSubscription&)>;

    // The presence note a PBX sends for an extension in a call (lower case).
    static constexpr const char* kInCallNote = "on the phone";
    static constexpr double kNewBuddyTimeout = 10.0;
    static constexpr double kExistingBuddyTimeout = 0.2;
    static constexpr double kUnsubscribeTimeout = 0.5;
    static constexpr double kRetryDelay = 1.5;
    static constexpr double kForceRefreshPause = 0.1;

    // What the manager needs of the engine and of the account side.
    struct Environment {
        // The running engine (SIP worker thread only); null when none runs.
        std::function<SIPStack*()> stack;
        // The engine's default account (caller's thread); null when none.
        std::function<AccountPtr()> defaultAccount;
        std::function<SIPAccountManager::AppState()> applicationState;
        // The call URI of a number on the account's server (worker thread).
        std::function<Result<std::string>(const Account&, const std::string&)> generateUri;
        // Hands work to the SIP worker thread, never running it inline.
        std::function<void(std::function<void()>)> onWorker;
        // Hands a finished unsubscribe's result to a global queue.
        std::function<void(std::function<void()>)> background;
        // Where the refresh after a registration runs its sequence.
        WorkQueue refreshQueue = WorkQueue::global();
    };

    // The process-wide manager on the shared account manager, call manager
    // and user agent; created on first use and kept for the process.
    static std::shared_ptr<SIPSubscriptionManager> shared();
    static std::shared_ptr<SIPSubscriptionManager> create(Environment environment);

    std::shared_ptr<SIPSubscriptionManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SIPSubscriptionManagerDelegate> delegate);
    RuleFunction registrationRule() const;
    void setRegistrationRule(RuleFunction rule);
    // The initial rule: a wanted target, the application active for
    // foreground-only numbers, and a registered account.
    RegistrationRule defaultRegistrationRule(const Account& account, const SIPSubscription& subscription) const;

    // --- operations for the application ------------------------------------
    // The one subscription of the number (trimmed); made on first use.
    SubscriptionPtr generateOrGetSubscription(const std::string& number);
    // Sets the target and subscribes (connected, connectedInForeground) or
    // unsubscribes (disconnected) on the default account; invalidAccountId
    // without one (the target is then left unchanged).
    void update(const SubscriptionPtr& subscription, SIPSubscription::TargetConnectionState target,
                Completion completion);
    void update(const SubscriptionPtr& subscription, const AccountPtr& account,
                SIPSubscription::TargetConnectionState target, Completion completion);
    // Unsubscribes and deletes the number's buddy; the target stays.
    void remove(const SubscriptionPtr& subscription, std::optional<UUID> parentTask, Completion completion);

    // --- operations for the other managers ------------------------------------
    // While the application is active: subscribes again every number meant
    // for the foreground that is not connected.
    void refreshSubscriptionsAfterRegisterInForground();
    // Unsubscribes every number (targets stay); `completion` once all ran.
    void unsubscribeAll(std::optional<UUID> parentTask, std::function<void()> completion);
    // After an account was deregistered: the next add of a number whose
    // buddy still exists removes and adds it anew.
    void markSubscriptionsForForceRefresh();

    // --- engine reports ---------------------------------------------------------
    // CoreSIPBuddyManager: runs handleBuddyChange and returns 1.
    int onBuddyChange(std::int32_t buddyId) override;
    bool handleBuddyChange(std::int32_t buddyId);
    // The subscription whose current buddy has this id, or none.
    SubscriptionPtr subscription(std::int32_t buddyId) const;
    // The state a presence note stands for, compared in lower case.
    static SIPSubscriptionManagerBuddyState buddyStateForNote(const std::string& note);

    explicit SIPSubscriptionManager(Environment environment);

private:
    void addBuddy(const SubscriptionPtr& subscription, const AccountPtr& account, bool retry, Completion completion);
    void removeBuddy(const SubscriptionPtr& subscription, std::optional<UUID> parentTask, const AccountPtr& account,
                     Completion completion);
    void internalAddBuddy(const SubscriptionPtr& subscription, const AccountPtr& account, bool retry,
                          Completion completion);
    void internalRemove(const SubscriptionPtr& subscription, const AccountPtr& account, Completion completion);
    void deleteBuddy(const SubscriptionPtr& subscription, std::int32_t buddyId);
    AsyncTask removeBuddyTask(const SubscriptionPtr& subscription, std::optional<UUID> parentTask);
    AccountPtr lookUpDefaultAccount() const;
    SIPStack* stack() const;
    void onWorker(std::function<void()> work) const;

    Environment environment_;
    mutable std::mutex mutex_;
    std::recursive_mutex generateLock_;
    // Makes the validity check and the deletion of a buddy one step.
    std::mutex deleteSync_;
    std::weak_ptr<SIPSubscriptionManagerDelegate> delegate_;
    RuleFunction registrationRule_;
    platform::SynchronizedDictionary<std::string, std::shared_ptr<SIPTimeoutableCompletion<>>> registerCompletions_;
    platform::SynchronizedDictionary<std::string, std::shared_ptr<SIPTimeoutableCompletion<>>> unregisterCompletions_;
    platform::SynchronizedDictionary<std::string, SubscriptionPtr> subscriptions_;
};

}  // namespace sip
