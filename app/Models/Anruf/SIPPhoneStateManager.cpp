/*
 * Keeps a phone state per number and passes changes on to watchers. New number sets or the repeat
 * timer lead through a delayed reload and a registration check to the subscribe step, which swaps
 * the number table, updates the SIP subscriptions and schedules the next reload. Buddy states come
 * back through the delegate call, change the table and, for the user's own number, also drive the
 * mirrorer and the call-ended work. One mutex guards the tables, the watch list and the reload
 * counter, and values are sent to watchers only after it is released.
 */
#include "app/Models/Anruf/SIPPhoneStateManager.h"

#include <algorithm>
#include <chrono>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

constexpr const char* kReloadMark = "\U0001F978";
constexpr const char* kCallEndedTag = "[PhoneState]";
constexpr const char* kCallEndedThrottleKey = "SIPPhoneStateManager.handleCallEnded";

platform::Clock::duration phoneStateDelay(double seconds) {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
}

bool wantedPhoneStateNumber(const std::string& number, const std::function<bool(const std::string&)>& isInternal) {
    // This test comes first, so a leading 0 or + is refused whatever isInternal says. A leading *
    // passes without asking it; without an isInternal function, *23 passes and 23 does not.
    if (number.empty() || number.front() == '0' || number.front() == '+') return false;
    return number.front() == '*' || (isInternal && isInternal(number));
}

// The same sets, the same object or equal.
bool sameNumbers(const SIPPhoneStateManager::NumberSets& a, const SIPPhoneStateManager::NumberSets& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        // The pointer test spares comparing contents when a set is shared. Sets are compared by
        // position, so the same two sets in swapped order count as different.
        return x == y || (x && y && *x == *y);
    });
}

std::optional<SIPPhoneStateManager::NumberSets> asNumberSets(std::optional<std::set<std::string>> numbers) {
    // None tells a reload to use the numbers stored last, whereas an empty set is a value and
    // replaces them.
    if (!numbers) return std::nullopt;
    return SIPPhoneStateManager::NumberSets{std::make_shared<const std::set<std::string>>(std::move(*numbers))};
}

}  // namespace

std::shared_ptr<SIPPhoneStateManager> SIPPhoneStateManager::create(Environment environment) {
    std::shared_ptr<SIPPhoneStateManager> manager(new SIPPhoneStateManager(std::move(environment)));
    // Runs after the shared pointer exists: in the constructor weak_from_this would be empty, and
    // the callbacks set up there would find no manager.
    manager->start();
    return manager;
}

SIPPhoneStateManager::SIPPhoneStateManager(Environment environment) : env_(std::move(environment)) {
    if (!env_.logger) env_.logger = qvlogging::LoggerProvider::shared();
    if (!env_.inBackground) env_.inBackground = [] { return false; };
    if (!env_.isSIPActive) env_.isSIPActive = [] { return true; };
}

framework::SharedDefaults& SIPPhoneStateManager::settings() const {
    return env_.settings ? *env_.settings : framework::SharedDefaults::shared();
}

void SIPPhoneStateManager::start() {
    if (!env_.numberSource) return;
    std::weak_ptr<SIPPhoneStateManager> weak = weak_from_this();
    // The last sets sent are kept to drop equal ones; the reload reads the
    // same sets, not copies.
    auto last = std::make_shared<std::optional<NumberSets>>();
    // The last sets and their lock belong to the sink's closure, so a value that arrives after the
    // manager is gone still finds them alive.
    auto lastMutex = std::make_shared<std::mutex>();
    token_ = env_.numberSource->sink([weak, last, lastMutex](const NumberSets& numbers) {
        {
            std::lock_guard lock(*lastMutex);
            if (*last && sameNumbers(**last, numbers)) return;
            *last = numbers;
        }
        // Sets that follow each other within 0.1 seconds end in one reload, because each request
        // outdates the timer before it.
        platform::MainQueue::async([weak, numbers] {
            if (auto self = weak.lock()) self->initiateReloadOf(0.1, numbers);
        });
    });
}

// Needs mutex_ held. numbers_ and states_ run in parallel, index by index, and numbers_ must stay
// sorted for the search. A number outside the table may have a last state set aside in
// otherStates_; one found in neither is alien.
SIPPhoneState SIPPhoneStateManager::stateLocked(const std::string& number) const {
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (it != numbers_.end() && *it == number) return states_[std::size_t(it - numbers_.begin())];
    auto other = otherStates_.find(number);
    return other == otherStates_.end() ? PhoneState::alien : other->second;
}

// Needs mutex_ held. A state for a number outside the table is set aside, so it can be carried
// over if the number is wanted later.
void SIPPhoneStateManager::setStateLocked(const std::string& number, PhoneState state) {
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (it != numbers_.end() && *it == number)
        states_[std::size_t(it - numbers_.begin())] = state;
    else
        otherStates_[number] = state;
}

// Needs mutex_ held. An entry without subscribers stays while an attach is under way, since its
// subscriber is about to arrive on that subject.
void SIPPhoneStateManager::dropUnwatchedLocked() {
    std::erase_if(watched_, [](const auto& entry) {
        return entry.second.attaching == 0 && entry.second.subject.subscriberCount() == 0;
    });
}

platform::Cancellable SIPPhoneStateManager::watch(const std::string& number,
                                                  platform::Publisher<PhoneState>::ValueHandler onValue,
                                                  platform::Publisher<PhoneState>::CompletionHandler onFinished) {
    std::optional<platform::CurrentValueSubject<PhoneState>> subject;
    {
        std::lock_guard lock(mutex_);
        auto it = watched_.find(number);
        // A new subject starts with the state known now, so its first watcher does not begin with
        // alien for a number that already has one. Later watchers of the number share the subject.
        if (it == watched_.end()) it = watched_.emplace(number, Watch{platform::CurrentValueSubject(stateLocked(number))}).first;
        ++it->second.attaching;
        subject = it->second.subject;
    }
    // The subscriber gets the current value on this thread, so the lock is
    // not held; `attaching` keeps the subject in the table meanwhile.
    auto token = subject->subscribe(std::move(onValue), std::move(onFinished));
    std::lock_guard lock(mutex_);
    // Searched again because other threads may have changed the table while the lock was released.
    auto it = watched_.find(number);
    if (it != watched_.end()) --it->second.attaching;
    return token;
}

platform::Publisher<SIPPhoneState> SIPPhoneStateManager::publisher(const std::string& number) {
    std::weak_ptr<SIPPhoneStateManager> weak = weak_from_this();
    return platform::Publisher<PhoneState>(
        [weak, number](platform::Publisher<PhoneState>::ValueHandler onValue,
                       platform::Publisher<PhoneState>::CompletionHandler onFinished) {
            // The watch list is touched only when someone subscribes. Once the manager is gone, a
            // subscriber gets a single alien and an empty token.
            if (auto self = weak.lock()) return self->watch(number, std::move(onValue), std::move(onFinished));
            onValue(PhoneState::alien);
            return platform::Cancellable();
        });
}

SIPPhoneState SIPPhoneStateManager::value(const std::string& number) const {
    std::lock_guard lock(mutex_);
    return stateLocked(number);
}

std::size_t SIPPhoneStateManager::watchedNumberCount() const {
    std::lock_guard lock(mutex_);
    return watched_.size();
}

std::set<std::string> SIPPhoneStateManager::subscribedNumbers() const {
    std::lock_guard lock(mutex_);
    return {numbers_.begin(), numbers_.end()};
}

void SIPPhoneStateManager::initiateReload(double interval, std::optional<std::set<std::string>> numbers) {
    initiateReloadOf(interval, asNumberSets(std::move(numbers)));
}

void SIPPhoneStateManager::initiateReloadOf(double interval, std::optional<NumberSets> numbers) {
    log().info(kReloadMark);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // A timer that wakes to find a newer number gives up: of requests 7 and 8, only 8 reloads.
        generation = ++reloadTimer_;
        // The numbers wanted now, kept whatever this reload finds: the one
        // that runs once the program is in the foreground and its line
        // active and registered reads them (the sender hands an equal set
        // on only once).
        if (numbers) lastNumbers_ = *numbers;
    }
    // Raising the counter first means that a request made in the background also ends a timer
    // already waiting. No new one is set, so the repeats rest until another request comes in the
    // foreground.
    if (env_.inBackground()) return;
    std::weak_ptr<SIPPhoneStateManager> weak = weak_from_this();
    platform::MainQueue::asyncAfter(phoneStateDelay(interval), [weak, generation, numbers = std::move(numbers)] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // An outdated request loses no numbers: they were stored when it was made, and a newer
            // request without numbers reads them from there.
            if (generation != self->reloadTimer_) return;
        }
        self->reloadOf(numbers);
    });
}

void SIPPhoneStateManager::reload(std::optional<std::set<std::string>> numbers) {
    reloadOf(asNumberSets(std::move(numbers)));
}

// With an inactive line or no registration the reload ends early. The numbers stay stored but no
// repeat is scheduled, so a further request has to start the next try.
void SIPPhoneStateManager::reloadOf(std::optional<NumberSets> numbers) {
    NumberSets candidates;
    {
        std::lock_guard lock(mutex_);
        if (numbers) lastNumbers_ = std::move(*numbers);
        candidates = lastNumbers_;
    }
    if (!env_.isSIPActive()) return;
    log().info(std::string(kReloadMark) + tagForBuddyAnalyze_ + " reload");
    std::weak_ptr<SIPPhoneStateManager> weak = weak_from_this();
    env_.subscriptions->defaultAccountIsRegistered([weak, candidates](bool registered) {
        auto self = weak.lock();
        if (!self) return;
        if (!registered) {
            self->log().info("Account has no registration will Wait for Account Registration");
            return;
        }
        self->subscribeWanted(candidates);
    });
}

void SIPPhoneStateManager::subscribeWanted(const NumberSets& candidates) {
    using Target = PhoneStateSubscriptionLink::Target;
    log().info("Account has registration Will Subscribe");
    // Set before the subscriptions are requested, so the states they bring have a receiver.
    env_.subscriptions->becomeDelegate(weak_from_this());
    std::vector<std::string> before;
    {
        std::lock_guard lock(mutex_);
        // The old table is copied before the swap; comparing it with the new one later shows which
        // subscriptions to end.
        before = numbers_;
    }
    // Sorted and without repeats, in a vector: the union of the sets costs
    // a string a number, not a set node.
    std::vector<std::string> wanted;
    for (const auto& part : candidates)
        if (part)
            for (const auto& number : *part)
                if (wantedPhoneStateNumber(number, env_.isInternal)) wanted.push_back(number);
    // The own number joins without the filter, so it is subscribed even when it begins with 0.
    // When none is given, the one stored earlier stays.
    if (auto own = env_.ownNumber ? env_.ownNumber() : std::nullopt) {
        {
            std::lock_guard lock(mutex_);
            ownNumber_ = own;
        }
        wanted.push_back(*own);
    }
    // unique drops only neighbouring repeats, so the sort has to come first. The binary searches
    // here and in the state lookup rely on the same order.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The new table: a state carried over where the number had one, offline
    // for the others; the dropped numbers' last states move aside.
    std::vector<PhoneState> states;
    std::vector<platform::CurrentValueSubject<PhoneState>> nowOffline;
    {
        std::lock_guard lock(mutex_);
        states.reserve(wanted.size());
        for (const auto& number : wanted) {
            auto state = stateLocked(number);
            // A number without a known state shows offline until a report arrives. This also
            // covers one whose last report was unknown. Its watchers are collected here and told
            // after the unlock.
            if (state == PhoneState::alien) {
                state = PhoneState::offline;
                if (auto it = watched_.find(number); it != watched_.end()) nowOffline.push_back(it->second.subject);
            }
            states.push_back(state);
            otherStates_.erase(number);
        }
        // Has to run before numbers_ and states_ are replaced, as it reads the old pairs. If the
        // table goes from 21, 22 to 22, 23, the state of 21 is set aside, 22 keeps its own and 23
        // starts from what was set aside for it, or offline.
        for (std::size_t i = 0; i < numbers_.size(); ++i)
            if (!std::binary_search(wanted.begin(), wanted.end(), numbers_[i])) otherStates_[numbers_[i]] = states_[i];
        numbers_ = wanted;
        states_ = std::move(states);
        dropUnwatchedLocked();
    }
    // A handler may ask this manager for a state, which takes the mutex, so nothing is sent while
    // it is held.
    for (const auto& subject : nowOffline) subject.send(PhoneState::offline);
    std::weak_ptr<SIPPhoneStateManager> weak = weak_from_this();
    for (const auto& number : wanted) {
        // Numbers already aimed at a connection are skipped, so a repeated reload asks only for
        // those that are not.
        if (env_.subscriptions->targetState(number) != Target::connectedInForeground) {
            env_.subscriptions->update(number, Target::connectedInForeground, [weak, number](sip::Result<void> result) {
                auto self = weak.lock();
                if (!self) return;
                self->log().info(self->tagForBuddyAnalyze_ + "added " + number);
                if (result)
                    self->log().info("Update on uri in SIPBUddysubscriptionmanager");
                else
                    self->log().error(self->tagForBuddyAnalyze_ + "Error in Adding Buddy " + result.error().description());
            });
        }
    }
    for (const auto& number : before) {
        if (std::binary_search(wanted.begin(), wanted.end(), number)) continue;
        if (env_.subscriptions->targetState(number) == Target::disconnected) continue;
        env_.subscriptions->update(number, Target::disconnected, [logger = env_.logger](sip::Result<void>) {
            logger->info("Did Remove Subscription");
        });
    }
    log().warning("Will Reinable all Subscriptions");
    platform::MainQueue::async([weak] {
        // Passing no numbers makes the repeat read the sets stored last when it runs. Each pass
        // that reaches this point schedules the next, and any other request meanwhile takes its
        // place.
        if (auto self = weak.lock()) self->initiateReload(kRepeatInterval, std::nullopt);
    });
}

void SIPPhoneStateManager::subscribtinManager(sip::SIPSubscriptionManager&, sip::SIPSubscriptionManagerBuddyState state,
                                              const std::string& number) {
    didChange(state, number);
}

void SIPPhoneStateManager::didChange(sip::SIPSubscriptionManagerBuddyState buddy, const std::string& number) {
    const auto state = phoneStateForBuddyState(buddy);
    const std::string buddyText = sip::description(buddy);
    log().info(tagForBuddyAnalyze_ + "receive status " + buddyText + " for number " + number);
    PhoneState old = PhoneState::alien;
    std::optional<platform::CurrentValueSubject<PhoneState>> watcher;
    std::optional<std::string> own;
    {
        std::lock_guard lock(mutex_);
        old = stateLocked(number);
        if (old != state) setStateLocked(number, state);
        if (auto it = watched_.find(number); it != watched_.end()) {
            // A number whose watchers have left is dropped at its next report or table swap, not
            // when the last one cancels.
            if (it->second.attaching == 0 && it->second.subject.subscriberCount() == 0)
                watched_.erase(it);
            else
                watcher = it->second.subject;
        }
        own = ownNumber_;
    }
    if (own && *own == number) {
        if (ownPhoneState_.value() != state) ownPhoneState_.send(state);
        auto& mirrorer = *env_.mirrorer;
        // Only unavailable counts as being on the phone; a ringing line is still mirrored as free.
        const bool onPhone = buddy == sip::SIPSubscriptionManagerBuddyState::unavailable;
        if (mirrorer.setIsOnPhone(onPhone ? dazererkit::PEPPhoneState::call : dazererkit::PEPPhoneState::free))
            mirrorer.sendCurrentValue();
        if (mirrorer.setPhoneState(state)) {
            // The setting decides only whether the light is updated; the resend timer is restarted
            // either way.
            if (settings().useBusyLight.wrappedValue()) mirrorer.updateBusyLight(state);
            platform::MainQueue::async([weak = std::weak_ptr<SIPPhoneStateMirrorer>(env_.mirrorer)] {
                if (auto strong = weak.lock()) strong->restartBusyLightResendTimer();
            });
        }
        // After ringing or unavailable, any report but unavailable starts the call-ended work.
        // Unavailable to available does so; ringing to unavailable, a call being taken, does not.
        if ((old == PhoneState::ringing || old == PhoneState::unavailable) && !onPhone) handleCallEnded();
    }
    // Watchers hear of changes only. The own-number work above has already run, even for an equal
    // state.
    if (old == state) {
        log().info("Do not send value. old and new value and " + std::string(logText(state)) + " for number: " + number +
                   ". (sip: " + buddyText + ")");
    } else {
        if (watcher) watcher->send(state);
        log().info("Update " + std::string(logText(state)) + " for number: " + number + " (was " +
                   std::string(logText(old)) + ") (sip: " + buddyText + ")");
    }
}

void SIPPhoneStateManager::handleCallEnded() {
    log().info(std::string(kCallEndedTag) + " Handle Call Ended ->");
    std::weak_ptr<SIPPhoneStateManager> weak = weak_from_this();
    // Reports of an ended call that come within one second of each other lead to one run, at the
    // start of that second.
    qvrsimpleui::SimpleThrotteler::throttle(kCallEndedThrottleKey, 1.0, {qvrsimpleui::SimpleThrotteler::ActionTime::atStart}, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->log().info(std::string(kCallEndedTag) + " Handle Call Ended .");
        // The three delays count from the same moment, so the loads come 1, 2 and 4.5 seconds
        // after the call ended, and an item missing from the first can still come with a later
        // one.
        for (double delay : {1.0, 2.0, 4.5}) {
            platform::MainQueue::asyncAfter(phoneStateDelay(delay), [weak] {
                auto strong = weak.lock();
                if (!strong) return;
                strong->log().info(".");
                if (strong->env_.loadCallItems) strong->env_.loadCallItems();
            });
        }
    });
}

}  // namespace app
