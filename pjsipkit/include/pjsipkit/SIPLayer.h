#pragma once
// The SIP layer's start: the shared account and call managers joined to each
// other and handed to the runtime, the delegates set, the engine started.

#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/calls/CallAccount.h>
#include <pjsipkit/calls/CallMediaHooks.h>
#include <pjsipkit/push/SIPPushManager.h>
#include <pjsipkit/subscriptions/SIPSubscriptionManager.h>

#include <memory>

namespace sip {

class SIPAccountManager;
class SIPAccountManagerDelegate;
class SIPCallManager;
class SIPCallManagerDelegate;
class SIPStack;

struct SIPLayerDelegates {
    std::weak_ptr<SIPCallManagerDelegate> call;
    std::weak_ptr<SIPAccountManagerDelegate> accountManager;
    std::weak_ptr<SIPRuntimeManagerDelegate> runtime;
    std::weak_ptr<TransportManagerDelegate> transport;
    std::weak_ptr<SIPSubscriptionManagerDelegate> subscription;
    std::weak_ptr<SIPPushManagerDelegate> push;
};

class SIPLayer {
public:
    // What the call handling of `calls` asks of the tone and audio-session
    // managers: the shared ones for the shared call manager, managers on its
    // own engine for any other.
    static CallMediaHooks mediaHooks(const std::shared_ptr<SIPCallManager>& calls);
    // Joins `accounts` and `calls`: the call side reads its accounts from the
    // account manager; the account manager asks the call manager whether a
    // call is active and for the re-INVITE of active calls after a network
    // change.
    // With `subscriptions`, the account manager also marks the watched
    // numbers for a forced refresh when it deregisters an account and
    // subscribes them again after a registration.
    // With `push`, the account manager reads the last push time and prepares
    // SIP for inactivity when the application goes to the background, and
    // the call manager cleans up after each call and after the last external
    // call through it.
    static void join(const std::shared_ptr<SIPAccountManager>& accounts, const std::shared_ptr<SIPCallManager>& calls,
                     const std::shared_ptr<SIPSubscriptionManager>& subscriptions = nullptr,
                     const std::shared_ptr<SIPPushManager>& push = nullptr);

    // What a subscription manager needs, taken from these managers and the
    // engine `stack` gives (on the SIP worker thread).
    static SIPSubscriptionManager::Environment subscriptionEnvironment(std::weak_ptr<SIPAccountManager> accounts,
                                                                       std::weak_ptr<SIPCallManager> calls,
                                                                       std::function<SIPStack*()> stack);
    // What a push manager needs, taken from these managers, the current
    // registry's runtime and transport managers, and the standard defaults.
    static SIPPushManager::Environment pushEnvironment(std::weak_ptr<SIPAccountManager> accounts,
                                                       std::weak_ptr<SIPCallManager> calls,
                                                       std::weak_ptr<SIPSubscriptionManager> subscriptions);

    // Joins the shared managers, sets the delegates and starts the engine;
    // `completion` gets the first start's outcome.
    static void initiateInstances(SIPLayerDelegates delegates, StartCompletion completion);
};

// The account manager's accounts in the form the call side reads them.
class AccountManagerCallDirectory : public CallAccountDirectory {
public:
    explicit AccountManagerCallDirectory(std::weak_ptr<SIPAccountManager> accounts) : accounts_(std::move(accounts)) {}
    std::vector<CallAccount> allAccounts() const override;
    std::optional<CallAccount> defaultAccount() const override;

private:
    std::weak_ptr<SIPAccountManager> accounts_;
};

}  // namespace sip
