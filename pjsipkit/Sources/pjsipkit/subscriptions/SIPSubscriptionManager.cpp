// The subscription records, the registration rule and the engine's reports.

#include <pjsipkit/subscriptions/SIPSubscriptionManager.h>

#include "SubscriptionText.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLayer.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPStack.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/calls/SIPCallManager.h>

#include <algorithm>
#include <cctype>

namespace sip {

namespace {

std::string lowercased(std::string value) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII text may have where char is signed.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// Completes and removes the pending completion of `number`, if any.
void complete(platform::SynchronizedDictionary<std::string, std::shared_ptr<SIPTimeoutableCompletion<>>>& map,
              const std::string& number, Result<void> result) {
    // With nothing pending the result is dropped, so callers may report the same outcome
    // repeatedly.
    if (auto pending = map.get(number)) {
        (*pending)->call(std::move(result));
        map.set(number, std::nullopt);
    }
}

}  // namespace

std::shared_ptr<SIPSubscriptionManager> SIPSubscriptionManager::shared() {
    // Built on first use; the language makes this initialisation happen once even with several
    // threads. The stack is looked up through the user agent on each request, so a stack that
    // changes later is picked up and a missing agent gives null.
    static const std::shared_ptr<SIPSubscriptionManager> manager =
        create(SIPLayer::subscriptionEnvironment(SIPAccountManager::shared(), SIPCallManager::shared(), [] {
            auto agent = SIPUserAgent::shared();
            return agent ? agent->stack() : nullptr;
        }));
    return manager;
}

std::shared_ptr<SIPSubscriptionManager> SIPSubscriptionManager::create(Environment environment) {
    return std::make_shared<SIPSubscriptionManager>(std::move(environment));
}

SIPSubscriptionManager::SIPSubscriptionManager(Environment environment) : environment_(std::move(environment)) {
    // These two get a default, so they can be called without a test. The stack, account and
    // application state functions may stay empty and are tested where they are used.
    if (!environment_.onWorker) environment_.onWorker = [](std::function<void()> work) { SIPDispatch::async(std::move(work)); };
    if (!environment_.background) environment_.background = [](std::function<void()> work) { Dispatch::background(std::move(work)); };
}

// Returns a strong reference, which keeps the delegate alive while the caller uses it, or null
// once it is gone. The manager itself does not keep its delegate alive.
std::shared_ptr<SIPSubscriptionManagerDelegate> SIPSubscriptionManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SIPSubscriptionManager::setDelegate(std::weak_ptr<SIPSubscriptionManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Hands out a copy, so the rule runs without mutex_ held and may call back into the manager. The
// default rule captures a plain `this`, so the returned function must not outlive the manager.
SIPSubscriptionManager::RuleFunction SIPSubscriptionManager::registrationRule() const {
    std::lock_guard lock(mutex_);
    if (registrationRule_) return registrationRule_;
    return [this](const Account& account, const SIPSubscription& subscription) {
        return defaultRegistrationRule(account, subscription);
    };
}

// An empty function brings the default rule back.
void SIPSubscriptionManager::setRegistrationRule(RuleFunction rule) {
    std::lock_guard lock(mutex_);
    registrationRule_ = std::move(rule);
}

// The wanted state is checked before the account. A subscription wanted only in the foreground is
// refused while the application is not active, even if the account is registered. With target and
// application state in order, the account's registration decides.
SIPSubscriptionManager::RegistrationRule SIPSubscriptionManager::defaultRegistrationRule(
    const Account& account, const SIPSubscription& subscription) const {
    // Without a source for the application state, the application counts as active, so the
    // foreground condition does not block anything.
    const auto state = environment_.applicationState ? environment_.applicationState()
                                                     : SIPAccountManager::AppState::active;
    const std::string stateText = SIPAccountManager::text(state);
    auto& log = SIPLogger::shared();
    log.error([&] { return "Application State: " + stateText; }, "registrationRule");
    log.error([&] { return "SubscriptionRule: Application State " + stateText; }, "registrationRule");
    using Target = SIPSubscription::TargetConnectionState;
    const Target target = subscription.targetState();
    if (target == Target::disconnected) return RegistrationRule::registerNotAllowed;
    if (target == Target::connectedInForeground && state != SIPAccountManager::AppState::active) {
        log.error([] { return "SubscriptionRule: subscription  not allowed"; }, "registrationRule");
        return RegistrationRule::registerNotAllowed;
    }
    if (account.registrationProgressInfo()->state() == AccountRegistrationInfoState::registered) {
        return RegistrationRule::registerAllowed;
    }
    log.error([] { return "SubscriptionRule: subscription  not allowed"; }, "registrationRule");
    return RegistrationRule::registerNotAllowed;
}

SIPSubscriptionManager::SubscriptionPtr SIPSubscriptionManager::generateOrGetSubscription(const std::string& number) {
    // The lock spans both lookup and insertion; otherwise two threads asking for a new number
    // could each create a record, and one would be lost from the map. "123 " and "123" lead to the
    // same record because the key is trimmed first.
    std::lock_guard lock(generateLock_);
    const std::string trimmed = SIPSubscription::trimmedNumber(number);
    if (auto existing = subscriptions_.get(trimmed)) return *existing;
    auto subscription = std::make_shared<SIPSubscription>(trimmed);
    subscriptions_.set(trimmed, subscription);
    return subscription;
}

// Only raises the flag on the records present now; no engine call is made here.
void SIPSubscriptionManager::markSubscriptionsForForceRefresh() {
    for (const auto& subscription : subscriptions_.values()) subscription->setNeedsForceRefresh(true);
}

SIPSubscriptionManager::SubscriptionPtr SIPSubscriptionManager::subscription(std::int32_t buddyId) const {
    // A deleted buddy's id is cleared from its subscription and an added
    // buddy's id is taken from any other, so at most one subscription
    // carries an id: the one whose current buddy it is.
    return subscriptions_.findValue([buddyId](const SubscriptionPtr& s) { return s->buddy_id() == buddyId; })
        .value_or(nullptr);
}

// The whole text has to match, ignoring case: "Ready" gives available, while "Ready now", an empty
// note or any other text gives offline. Since the input is lowercased first, kInCallNote must
// itself be lower case to match.
SIPSubscriptionManagerBuddyState SIPSubscriptionManager::buddyStateForNote(const std::string& note) {
    const std::string lower = lowercased(note);
    if (lower == "ringing") return SIPSubscriptionManagerBuddyState::ringing;
    if (lower == kInCallNote) return SIPSubscriptionManagerBuddyState::unavailable;
    if (lower == "ready") return SIPSubscriptionManagerBuddyState::available;
    return SIPSubscriptionManagerBuddyState::offline;
}

int SIPSubscriptionManager::onBuddyChange(std::int32_t buddyId) {
    handleBuddyChange(buddyId);
    return 1;
}

// Takes a fresh snapshot of the buddy, finds the subscription holding its id, then settles pending
// completions, moves the connection state and tells the delegate. It returns true on every path,
// also when the report is ignored.
bool SIPSubscriptionManager::handleBuddyChange(std::int32_t buddyId) {
    auto& log = SIPLogger::shared();
    const char* fn = "handleBuddyChange(_:)";
    SIPStack* engine = stack();
    const std::optional<StackBuddyInfo> info = engine ? engine->buddyInfo(buddyId) : std::nullopt;
    // Reached when there is no engine or the buddy was deleted between the queuing of the report
    // and its handling.
    if (!info) {
        log.error([&] { return "Error in Handling Buddy State " + std::to_string(buddyId); }, fn);
        return true;
    }
    const std::string statusText = lowercased(info->statusText);
    auto subscription = this->subscription(buddyId);
    // The buddy may still exist in the engine while no subscription holds its id; without a number
    // there is nobody to inform.
    if (!subscription) {
        log.error([&] { return "No Number in map for Buddy id " + std::to_string(buddyId); }, fn);
        return true;
    }
    const std::string number = subscription->phoneHandle();
    log.verbose([&] { return number + " Update with status text " + statusText; }, fn);
    if (number.empty()) return true;
    const auto state = buddyStateForNote(statusText);
    log.verbose([&] { return number + " State of subscription: " + subStateName(info->subState); }, fn);
    log.verbose([&] {
        return number + " update state " + description(state) + " for id " + std::to_string(buddyId);
    }, fn);
    switch (info->subState) {
        // With code 404 a pending registration fails and a pending unregistration succeeds. With
        // code 0 or 200 the registration completion is left alone. An unregistration succeeds
        // whatever the code, since the subscription has ended either way.
        case StackSubscriptionState::terminated:
            log.info([&] { return number + " update code " + std::to_string(info->subTermCode); }, fn);
            if (info->subTermCode >= 400) {
                complete(registerCompletions_, number, Result<void>::failure(SIPError::Code::receivedErrorStatusCode));
            }
            complete(unregisterCompletions_, number, Result<void>::success());
            subscription->moveTo(SIPSubscription::ConnectionState::disconnected);
            break;
        case StackSubscriptionState::active:
            // Later reports of an active subscription come through here too. They find no
            // completion left and moveTo sees no change, so only the delegate call below has an
            // effect.
            complete(registerCompletions_, number, Result<void>::success());
            subscription->moveTo(SIPSubscription::ConnectionState::connected);
            break;
        // States such as sent and pending settle nothing: completions keep waiting and the
        // connection state stays, but the delegate is still told.
        default: break;
    }
    log.info([&] {
        return "Will send state " + std::string(description(state)) + " for " + number + " to Delegate (statusText: " +
               statusText + ")";
    }, fn);
    // Called on every report that gets this far, even if the state equals the previous one, so the
    // receiver has to tolerate repeats. The manager's mutex is not held during the call.
    if (auto receiver = delegate()) receiver->subscribtinManager(*this, state, number);
    return true;
}

// Null when no source is set or the source has no stack; handleBuddyChange treats that like an
// unknown buddy.
SIPStack* SIPSubscriptionManager::stack() const { return environment_.stack ? environment_.stack() : nullptr; }

void SIPSubscriptionManager::onWorker(std::function<void()> work) const { environment_.onWorker(std::move(work)); }

SIPSubscriptionManager::AccountPtr SIPSubscriptionManager::lookUpDefaultAccount() const {
    return environment_.defaultAccount ? environment_.defaultAccount() : nullptr;
}

}  // namespace sip
