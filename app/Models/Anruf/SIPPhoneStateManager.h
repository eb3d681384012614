#pragma once
// The SIP phone states (busy-lamp states) of the numbers the user sees: the
// internal speed-dial numbers, the handles of the timeline contacts and the
// user's own internal number. It keeps one presence subscription per wanted
// number in the SIP layer and the states in one table beside the subscribed
// numbers; a number gets a publisher only while somebody watches it (a
// company's speed dial subscribes tens of thousands, a screen shows few). It
// derives the own phone state from the own number's subscription, hands it
// to the mirrorer and reloads the call history after a call of the user ended.
//
// Threads: reload timers and the number pipeline run on the main queue; the
// reload body runs in the SIP layer's completion; state changes arrive on the
// SIP thread. Watchers are told on whichever thread delivers a change (UI
// observers hop to the main queue themselves). The fields are kept under one
// lock, never held while a watcher runs.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/SIPPhoneState.h"
#include "app/Models/Anruf/SIPPhoneStateMirrorer.h"
#include "pjsipkit/Result.h"
#include "pjsipkit/subscriptions/SIPSubscription.h"
#include "pjsipkit/subscriptions/SIPSubscriptionManagerDelegate.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace app {

// What the manager asks of the SIP layer's account and subscription
// managers. The program forwards to the shared ones; unit tests record.
class PhoneStateSubscriptionLink {
public:
    using Target = sip::SIPSubscription::TargetConnectionState;
    virtual ~PhoneStateSubscriptionLink() = default;
    // Whether the default account exists and is registered (any thread).
    virtual void defaultAccountIsRegistered(std::function<void(bool)> completion) = 0;
    // Makes the manager the subscription manager's delegate.
    virtual void becomeDelegate(std::weak_ptr<sip::SIPSubscriptionManagerDelegate> delegate) = 0;
    virtual Target targetState(const std::string& number) = 0;
    virtual void update(const std::string& number, Target target, std::function<void(sip::Result<void>)> completion) = 0;
};

class SIPPhoneStateManager : public sip::SIPSubscriptionManagerDelegate,
                             public std::enable_shared_from_this<SIPPhoneStateManager> {
public:
    using PhoneState = SIPPhoneState;
    static constexpr double kRepeatInterval = 300.0;
    // One set of numbers shared by whoever holds it: a company's speed dial
    // lists tens of thousands, and each copy kept or queued weighs megabytes.
    using NumberSet = std::shared_ptr<const std::set<std::string>>;
    // The candidates as the sets their senders keep (the speed dial's, the
    // timelines'), read where they are instead of merged into one more copy.
    using NumberSets = std::vector<NumberSet>;

    struct Environment {
        std::shared_ptr<PhoneStateSubscriptionLink> subscriptions;
        std::shared_ptr<SIPPhoneStateMirrorer> mirrorer;
        framework::SharedDefaults* settings = nullptr;  // none: SharedDefaults::shared()
        // The candidate numbers of the speed-dial keys and timeline contacts
        // (the union of the sets sent); each new value asks for a reload.
        std::optional<platform::Publisher<NumberSets>> numberSource;
        std::function<bool()> isSIPActive;
        // The user's internal number from the authentication info.
        std::function<std::optional<std::string>()> ownNumber;
        // Whether a number is short enough to be internal.
        std::function<bool(const std::string&)> isInternal;
        // The call history reload (force, timelines on change).
        std::function<void()> loadCallItems;
        std::function<bool()> inBackground;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    static std::shared_ptr<SIPPhoneStateManager> create(Environment environment);

    // The process-wide manager (none until the program or a test sets one)
    // and its own phone state, which follows the manager set last (offline
    // while none is set); subscribers get the current value at once.
    static std::shared_ptr<SIPPhoneStateManager> shared();
    static void setShared(std::shared_ptr<SIPPhoneStateManager> manager);
    static platform::Publisher<PhoneState> sharedOwnPhoneStatePublisher();
    // Makes the process-wide own phone state follow `source` (what
    // setShared does with the manager's own state).
    static void followOwnPhoneState(std::optional<platform::Publisher<PhoneState>> source);

    // A subscriber gets the number's state at once, then each change; alien
    // for a number never subscribed nor reported.
    platform::Publisher<PhoneState> publisher(const std::string& number);
    PhoneState value(const std::string& number) const;
    // How many numbers have a publisher now (each one somebody watches).
    std::size_t watchedNumberCount() const;
    platform::Publisher<PhoneState> ownPhoneStatePublisher() const { return ownPhoneState_.publisher(); }
    PhoneState ownPhoneState() const { return ownPhoneState_.value(); }
    SIPPhoneStateMirrorer& mirrorer() const { return *env_.mirrorer; }

    void initiateReload(double interval, std::optional<std::set<std::string>> numbers);
    void reload(std::optional<std::set<std::string>> numbers);
    void handleCallEnded();
    std::set<std::string> subscribedNumbers() const;

    void subscribtinManager(sip::SIPSubscriptionManager& manager, sip::SIPSubscriptionManagerBuddyState state,
                            const std::string& number) override;
    void didChange(sip::SIPSubscriptionManagerBuddyState state, const std::string& number);

private:
    explicit SIPPhoneStateManager(Environment environment);
    void start();
    // None: the last ones again.
    void initiateReloadOf(double interval, std::optional<NumberSets> numbers);
    void reloadOf(std::optional<NumberSets> numbers);
    void subscribeWanted(const NumberSets& candidates);
    // The watcher's subject of `number`, made on the first subscription; the
    // subscription itself runs outside the lock.
    platform::Cancellable watch(const std::string& number, platform::Publisher<PhoneState>::ValueHandler onValue,
                      platform::Publisher<PhoneState>::CompletionHandler onFinished);
    // The caller holds mutex_.
    PhoneState stateLocked(const std::string& number) const;
    void setStateLocked(const std::string& number, PhoneState state);
    void dropUnwatchedLocked();
    framework::SharedDefaults& settings() const;
    qvlogging::Logger& log() const { return *env_.logger; }

    Environment env_;
    const std::string tagForBuddyAnalyze_;
    mutable std::mutex mutex_;
    std::optional<std::string> ownNumber_;
    // Sorted: a vector holds the subscribed numbers in about half a set's room;
    // states_[i] is the state of numbers_[i].
    std::vector<std::string> numbers_;
    std::vector<PhoneState> states_;
    // States of numbers outside numbers_: reported while not subscribed, or
    // dropped from the subscriptions (their last state stays readable).
    std::unordered_map<std::string, PhoneState> otherStates_;
    struct Watch {
        platform::CurrentValueSubject<PhoneState> subject;
        int attaching = 0;  // subscriptions made but not yet attached
    };
    // Dropped once nobody is subscribed and none is attaching.
    std::unordered_map<std::string, Watch> watched_;
    platform::Cancellable token_;
    std::uint64_t reloadTimer_ = 0;  // generation of the pending reload
    NumberSets lastNumbers_;
    platform::CurrentValueSubject<PhoneState> ownPhoneState_{PhoneState::offline};
};

}  // namespace app
