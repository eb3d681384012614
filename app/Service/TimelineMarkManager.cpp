/*
 * Remembers displayed timelines whose newest entry is a missed call and later marks their unread
 * missed calls as read in one run. registerDisplay fills the registry, scheduleAutoMark queues a
 * run, also when the application enters the background, and autoMarkCurrentValues collects the
 * calls, passes them to the services and then refreshes the badges. A run does not empty the
 * registry: an entry stays until its timeline is registered again with something else on top.
 */
#include "app/Service/TimelineMarkManager.h"

#include <unordered_set>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "VIDodidOvar/Dispatch.h"
#include "platform/AppLifecycle.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {
qvlogging::Logger& markLog() { return *qvlogging::LoggerProvider::shared(); }

bool unreadMissed(const CallItem::Ptr& call) { return call && !call->read() && call->status == CallItem::Status::missed; }

std::vector<CallItem::Ptr> unreadMissedOf(const FilterablePersonalTimeline& timeline) {
    std::vector<CallItem::Ptr> calls;
    for (const auto& call : timeline.personalTimeline()->timelineEvents().calls)
        if (unreadMissed(call)) calls.push_back(call);
    return calls;
}
}  // namespace

// Observing needs a weak pointer to the finished object, which a constructor cannot get, hence
// this factory. The weak capture also keeps the notification centre from holding the manager
// alive.
std::shared_ptr<TimelineMarkManager> TimelineMarkManager::make(std::shared_ptr<PersonalTimelineServices> services) {
    std::shared_ptr<TimelineMarkManager> manager(
        new TimelineMarkManager(services ? std::move(services) : PersonalTimelineServices::current()));
    std::weak_ptr<TimelineMarkManager> weak = manager;
    manager->observerToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AppLifecycle::kDidEnterBackground, [weak](const auto&) {
            if (auto self = weak.lock()) self->scheduleAutoMark();
        });
    return manager;
}

TimelineMarkManager::TimelineMarkManager(std::shared_ptr<PersonalTimelineServices> services)
    : services_(std::move(services)) {}

void TimelineMarkManager::registerDisplay(const FilterablePersonalTimeline::Ptr& timeline) {
    if (!timeline) return;
    const auto event = timeline->mostRecentEvent();
    // Null for a timeline without events and for a newest entry that is not a call; both lead to
    // the branch that forgets the timeline.
    const auto* call = event ? std::get_if<CallItem::Ptr>(&event->entry) : nullptr;
    // The read flag is left out on purpose of the test: a read missed call on top may still have
    // unread ones beneath it.
    const bool qualifies = call && *call && (*call)->status == CallItem::Status::missed;
    const std::string name = timeline->contact() ? timeline->contact()->displayName() : std::string("?");
    const std::string id = timeline->personalTimeline()->identifier();
    if (qualifies) {
        markLog().verbose("Will Automark " + name);
        // The calls are copied now because the timeline's own list may differ by the time of the
        // run. Registering the same identifier again replaces the older copy.
        contactIDsForNextAutoMark_[id] = Shown{timeline, unreadMissedOf(*timeline)};
    } else {
        markLog().verbose("Will not Automark " + name);
        contactIDsForNextAutoMark_.erase(id);
    }
}

std::vector<std::string> TimelineMarkManager::registered() const {
    std::vector<std::string> ids;
    for (const auto& [id, shown] : contactIDsForNextAutoMark_) ids.push_back(id);
    return ids;
}

void TimelineMarkManager::scheduleAutoMark() {
    platform::MainQueue::async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->autoMarkCurrentValues();
    });
}

void TimelineMarkManager::requestApplicationBadge() {
    // Requests share one key, so a burst of them is throttled together. The closure holds the
    // services, not the manager, and so still works if the manager is gone by then.
    qvrsimpleui::SimpleThrotteler::throttle(kApplicationBadgeThrottleKey, kApplicationBadgeThrottleSeconds,
                                            {qvrsimpleui::SimpleThrotteler::ActionTime::atEnd},
                                            [services = services_] { services->requestApplicationBadge(); });
}

void TimelineMarkManager::autoMarkCurrentValues() {
    std::vector<FilterablePersonalTimeline::Ptr> timelines;
    std::vector<CallItem::Ptr> calls;
    // One mark a call: a shown call may still be listed, or be listed as
    // another object of the same entry.
    std::unordered_set<std::string> taken;
    auto take = [&](const CallItem::Ptr& call) {
        // Tested again here, since a call copied at display time may have been read meanwhile.
        // Example: the timeline now lists A and B, the copy holds A and C, all unread; the run
        // marks A, B and C, with A taken from the timeline.
        if (unreadMissed(call) && taken.insert(call->id).second) calls.push_back(call);
    };
    for (const auto& [id, shown] : contactIDsForNextAutoMark_) {
        timelines.push_back(shown.timeline);
        for (const auto& call : unreadMissedOf(*shown.timeline)) take(call);
        for (const auto& call : shown.unreadMissedCalls) take(call);
    }
    // With nothing to mark, the timelines' own badge counts are left alone and just the
    // application badge is requested.
    if (calls.empty()) return requestApplicationBadge();
    std::string described;
    for (const auto& call : calls) described += (described.empty() ? "" : ", ") + call->id;
    markLog().info("Would now Mark [" + described + "]");
    // Holds its own list of timelines, so their badges are refreshed even if the registry changes
    // while the marks are under way. The hop to the main queue makes this independent of the
    // thread on which the last mark ends.
    auto finish = [weak = weak_from_this(), timelines] {
        platform::MainQueue::async([weak, timelines] {
            auto self = weak.lock();
            if (!self) return;
            for (const auto& timeline : timelines) timeline->personalTimeline()->updateBadgeCount(true);
            self->requestApplicationBadge();
        });
    };
    if (!services_->hasRestManager()) return finish();
    vidodidovar::forEach(
        calls,
        [services = services_](const CallItem::Ptr& call, vidodidovar::Dispatch::Work done) {
            // The service gets `done` and reports the end of the mark itself; returning from this
            // closure does not mean the call is marked.
            services->markCallRead(call, std::move(done));
        },
        std::move(finish));
}

}  // namespace app
