/*
 * Wraps events as CodableEvent values and passes them to one process-wide executor, which is a
 * SharedDefaultsTracker until another is set. That default only queues events in SharedDefaults.
 * Installing an executor of another kind drains the queue into it at once, and again whenever the
 * app is about to enter the foreground. One mutex guards the executor and the subscription, a
 * second one keeps flushes from overlapping.
 */
#include "framework/EventTracker/EventTracker.h"

#include <algorithm>
#include <mutex>

#include "framework/EventTracker/SharedDefaultsTracker.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/Cancellable.h"
#include "platform/NotificationCenter.h"

namespace framework {
namespace {

struct TrackerState {
    // Guards `executor` and `foreground`. It is not recursive and is not held while an event is
    // delivered, so an executor may itself call executor().
    std::mutex mutex;
    std::shared_ptr<EventTrackerExecuter> executor;
    platform::Cancellable foreground;
    // One hand-over at a time in this process.
    std::recursive_mutex flushMutex;
};

TrackerState& trackerState() {
    static auto* state = new TrackerState();  // lives to the end of the process
    return *state;
}

void hand(CodableEvent event) { EventTracker::executor()->trackEvent(event); }

}  // namespace

void EventTracker::trackEvent(Event event, const EventMetadata& metadata, Flag flag) {
    hand(CodableEvent{std::string(rawValue(event)), metadata, flag});
}

void EventTracker::trackEvent(std::string_view name, const EventMetadata& metadata, Flag flag) {
    hand(CodableEvent{std::string(name), metadata, flag});
}

void EventTracker::trackEvent(const TrackableEvent& event, const EventMetadata& metadata, Flag flag) {
    hand(CodableEvent{event.eventName(), metadata, flag});
}

// Hands out a shared_ptr copy, so the executor a caller is using stays alive even if setExecutor
// replaces it meanwhile.
std::shared_ptr<EventTrackerExecuter> EventTracker::executor() {
    auto& s = trackerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.executor) s.executor = std::make_shared<SharedDefaultsTracker>();
    return s.executor;
}

void EventTracker::setExecutor(std::shared_ptr<EventTrackerExecuter> executor) {
    if (!executor) executor = std::make_shared<SharedDefaultsTracker>();
    auto& s = trackerState();
    // Has to be worked out before the move below, which leaves `executor` empty.
    const bool queueing = dynamic_cast<SharedDefaultsTracker*>(executor.get()) != nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.executor = std::move(executor);
    }
    // Back to queueing: an earlier foreground subscription stays in place.
    if (queueing) return;
    // Runs after the swap because the flush fetches its target through executor(), and outside the
    // lock because executor() takes the same mutex.
    flushCachedEvents();
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AppLifecycle::kWillEnterForeground, [](const platform::Notification&) { flushCachedEvents(); });
    platform::Cancellable previous;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        previous = std::move(s.foreground);
        s.foreground = std::move(token);
    }
    // `previous` ends here, outside the lock (it may wait for a delivery).
}

void EventTracker::flushCachedEvents() {
    auto& s = trackerState();
    std::lock_guard<std::recursive_mutex> flushing(s.flushMutex);
    auto& queue = SharedDefaults::shared().cachedEvents;
    queue.reloadValue();
    const auto snapshot = queue.wrappedValue();
    if (snapshot.empty()) return;
    // Deliver first, then remove what was delivered: a hand-over cut short
    // leaves the events queued. Removal by value keeps events that other
    // processes queued meanwhile, and a queueing executor's re-appends.
    for (const auto& event : snapshot) executor()->trackEvent(event);
    // Each delivered event removes one equal entry, the first found. With A, A delivered and A, A,
    // B, A now queued, B, A remain.
    queue.modifyWrappedValue([&](std::vector<CodableEvent>& list) {
        for (const auto& delivered : snapshot) {
            auto it = std::find(list.begin(), list.end(), delivered);
            if (it != list.end()) list.erase(it);
        }
    });
}

// Without an account the name is empty and the server reads "unknown", so both keys are present
// either way.
EventMetadata EventTracker::sipMetaData(const std::optional<SipAccount>& sipUserData) {
    return EventMetadata{{"sipaccount", sipUserData ? sipUserData->username : std::string()},
                         {"server", sipUserData ? sipUserData->host : std::string("unknown")}};
}

EventMetadata EventTracker::serverMetaData(const std::optional<std::string>& restHost) {
    return EventMetadata{{"server", restHost.value_or("unknown")}};
}

EventMetadata EventTracker::sipMetaData() {
    auto record = QZKeychain::shared().sipUserData();
    if (!record) return sipMetaData(std::nullopt);
    return sipMetaData(SipAccount{record->username(), record->host()});
}

// A missing record becomes nullopt, which the overload turns into the server "unknown".
EventMetadata EventTracker::serverMetaData() {
    auto record = QZKeychain::shared().restUserData(false);
    return serverMetaData(record ? std::optional<std::string>(record->host()) : std::nullopt);
}

}  // namespace framework
