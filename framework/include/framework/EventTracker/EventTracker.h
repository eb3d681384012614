#pragma once
// One entry point for usage and diagnostic events in every process.
//
// The tracker sends nothing itself: it hands each event to the current
// executor. Until a process installs an executor of its own, that is a
// SharedDefaultsTracker, which queues the event in the shared setting
// "cachedEvents". Installing any other executor hands the queue to it at
// once (oldest first) and again each time the program returns to the
// foreground, so events of processes without an executor arrive too.
//
// The queue survives a crash during a hand-over: events are removed only
// after they were delivered (an interrupted hand-over may deliver an event
// twice, never lose it). Queue updates are atomic across processes, and the
// queue keeps at most kMaxCachedEvents, dropping the oldest.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/EventTracker/CodableEvent.h"
#include "framework/EventTracker/EventTrackerEvent.h"

namespace framework {

class EventTrackerExecuter {
public:
    virtual ~EventTrackerExecuter() = default;
    virtual void trackEvent(const CodableEvent& event) = 0;
};

class EventTracker {
public:
    using Flag = EventTrackerFlag;
    using Event = EventTrackerEvent;

    static constexpr std::size_t kMaxCachedEvents = 1000;

    EventTracker() = delete;

    // Each hands the current executor one event, on the caller's thread.
    static void trackEvent(Event event, const EventMetadata& metadata, Flag flag);
    static void trackEvent(std::string_view rawValue, const EventMetadata& metadata, Flag flag);
    static void trackEvent(const TrackableEvent& event, const EventMetadata& metadata, Flag flag);

    // The current executor (the queueing tracker until one is installed).
    static std::shared_ptr<EventTrackerExecuter> executor();
    // Installs an executor; a non-queueing one receives the queue now and at
    // every return to the foreground. A null executor installs the queueing one.
    static void setExecutor(std::shared_ptr<EventTrackerExecuter> executor);
    // Hands the queued events to the current executor.
    static void flushCachedEvents();

    // Metadata of the SIP account: "sipaccount" (user name, "" without an
    // account) and "server" (host, "unknown" without an account).
    struct SipAccount {
        std::string username;
        std::string host;
    };
    static EventMetadata sipMetaData(const std::optional<SipAccount>& sipUserData);
    // Metadata of the REST server: "server" (host, "unknown" without one).
    static EventMetadata serverMetaData(const std::optional<std::string>& restHost);
    // The same, from the keychain store's records (its cached reads).
    static EventMetadata sipMetaData();
    static EventMetadata serverMetaData();
};

}  // namespace framework
