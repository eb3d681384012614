/*
 * Sums the unread counts of the personal timelines and passes the result to the badge sink, the
 * per-kind publishers, the shared defaults and the notification center. A new timeline list or a
 * changed timeline leads to a throttled request, which recomputes the sums from a copy of the list
 * and then hands the total over on the main queue. The mutex guards the list and the subscription
 * tokens. Callbacks hold the manager weakly, so it must be owned by a shared_ptr.
 */
#include "app/Service/BadgeManager.h"

#include <utility>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

BadgeManager::BadgeManager(Options options) : options_(std::move(options)) {
    if (!options_.logger) options_.logger = qvlogging::LoggerProvider::shared();
    if (!options_.notificationCenter) options_.notificationCenter = &platform::NotificationCenter::defaultCenter();
    // storedCounts_ calls this function when a count is added, so it must be filled in here before
    // the first update.
    if (!options_.storeQueue)
        options_.storeQueue = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
}

std::vector<QuickAction> BadgeManager::quickActions(bool dndMode) {
    std::vector<QuickAction> actions = {
        {"gotoVerlauf", framework::L10n::history(), "vlCallHistory44h"},
        {"gotoUmleitungen", framework::L10n::settingsRedirection(), "vlRedirection44h"},
    };
    // Offers the opposite of the current state: with do-not-disturb on, the third action turns it
    // off.
    if (dndMode) {
        actions.push_back({"disableDND", framework::L10n::dndModeActive(), "vlDndOn44h"});
    } else {
        actions.push_back({"enableDND", framework::L10n::dndModeInactive(), "vlDndOff44h"});
    }
    return actions;
}

void BadgeManager::observeTimelines(PersonalTimelineCache& cache) {
    std::weak_ptr<BadgeManager> weak = weak_from_this();
    auto token = cache.timelineListPublisher().subscribe(
        [weak](const std::optional<std::vector<PersonalTimeline::Ptr>>& list) {
            auto self = weak.lock();
            // An empty list leaves the earlier timelines and their badge in place instead of
            // resetting the badge to zero.
            if (!self || !list || list->empty()) return;
            self->setTimelines(*list);
        });
    // Locked only after subscribing: setTimelines takes the same non-recursive mutex, so a list
    // delivered during the subscribe call would deadlock if the lock were already held.
    std::lock_guard lock(mutex_);
    timlelineDisbosable_ = std::move(token);
}

// A history of thousands of partners is as many timelines: one
// subscription to every timeline's changes serves them all. A change of a
// timeline outside the list only recomputes the same sum once more.
void BadgeManager::setTimelines(const std::vector<PersonalTimeline::Ptr>& timelines) {
    std::weak_ptr<BadgeManager> weak = weak_from_this();
    {
        std::lock_guard lock(mutex_);
        timelines_ = timelines;
        // Later lists reuse the first subscription. Subscribing again for each list would be
        // redundant, as the publisher covers all timelines.
        if (!badgeChangesToken_.isActive())
            badgeChangesToken_ = PersonalTimeline::badgeChangesPublisher().subscribe([weak](const PersonalTimeline*) {
                if (auto self = weak.lock()) self->requestBadgeUpdate();
            });
    }
    requestBadgeUpdate();
}

void BadgeManager::requestBadgeUpdate() {
    std::weak_ptr<BadgeManager> weak = weak_from_this();
    qvrsimpleui::SimpleThrotteler::throttle(kThrottleKey, kThrottleSeconds,
                                            {qvrsimpleui::SimpleThrotteler::ActionTime::atEnd}, [weak] {
                                                if (auto self = weak.lock()) self->updateBadgeCount(false);
                                            });
}

// The flag is unnamed and has no effect: a call recomputes at once either way. The throttling sits
// in requestBadgeUpdate.
void BadgeManager::updateBadgeCount(bool) {
    std::vector<PersonalTimeline::Ptr> timelines;
    {
        // Copies the list so that the timelines are queried without the lock held.
        std::lock_guard lock(mutex_);
        timelines = timelines_;
    }
    // Timelines with totals 3 and 2 give a badge of 5. The total comes from info.total and is not
    // derived from messages plus calls.
    std::int64_t total = 0;
    int messages = 0;
    int calls = 0;
    for (const auto& timeline : timelines) {
        const auto info = timeline->badgeCount();
        total += info.total;
        messages += info.messages;
        calls += info.calls;
    }
    // The argument's type selects the overload: std::int64_t matches the count version exactly,
    // while a plain int would be ambiguous between it and the bool version.
    updateBadgeCount(total);
    messageBadge_.send(messages);
    callHistoryBadge_.send(calls);
    options_.logger->info("callHistoryBadge: " + std::to_string(calls));
}

void BadgeManager::updateBadgeCount(std::int64_t count) {
    options_.logger->info("Try updating");
    std::weak_ptr<BadgeManager> weak = weak_from_this();
    // Works in two turns of the main queue: quick actions first, then badge, stored count and
    // notification. The manager may be released between the turns, so each one locks the weak
    // pointer again.
    platform::MainQueue::async([weak, count] {
        auto self = weak.lock();
        if (!self) return;
        const bool dnd = self->options_.sharedDefaults && self->options_.sharedDefaults->dndMode.wrappedValue();
        if (self->options_.sink) self->options_.sink->setQuickActions(quickActions(dnd));
        platform::MainQueue::async([weak, count] {
            auto self = weak.lock();
            if (!self) return;
            if (self->options_.sink) self->options_.sink->setBadgeCount(count);
            self->options_.logger->info("Updating Badge Count to " + std::to_string(count));
            self->storeBadgeCount(count);
            // Posted last, after the sink has the count. The write to the shared defaults is only
            // queued by then, so observers should take the count from the notification.
            self->options_.notificationCenter->post("didUpdateBadgeCount", count);
        });
    });
}

// The stored count is for the other processes. Its write syncs the file,
// which while a burst of messages is written to the chat store can take
// hundreds of milliseconds: it is made off the main thread, one write at a
// time, and a count overtaken by a newer one is not written.
void BadgeManager::storeBadgeCount(std::int64_t count) {
    // The check belongs here because writeBadgeCount uses sharedDefaults without one. Without
    // shared defaults no count is queued.
    if (options_.sharedDefaults) storedCounts_.add(count);
}

void BadgeManager::writeBadgeCount(std::int64_t count) { options_.sharedDefaults->badgeCount.setWrappedValue(count); }

}  // namespace app
