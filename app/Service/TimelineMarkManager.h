#pragma once
// Marks missed calls as seen without the user opening them. The history
// list registers every contact bubble it is about to show: one whose
// newest entry is a missed call (read or not) is remembered, with the
// unread missed calls it shows, any other is forgotten. When the user
// leaves the history tab, or the program goes to the background, the
// unread missed calls of the remembered timelines, and those they showed,
// are marked read (the calls a rebuild filed under another contact since,
// a placeholder's under the participant found later, were seen all the
// same) (on the server, numeric ids only; a refused update makes the
// call unread again), then their badges and the application badge are
// recomputed. Without a REST manager nothing is marked, the badges are
// still requested.
//
// Main thread: the registry, the collection of the calls and the read
// flags all live there (a scheduled run is queued on the main queue), so
// the marking never reads a timeline while a screen uses it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineServices.h"
#include "platform/Cancellable.h"

namespace app {

class TimelineMarkManager : public std::enable_shared_from_this<TimelineMarkManager> {
public:
    static constexpr const char* kApplicationBadgeThrottleKey = "updateBadgeCount(force:)";
    static constexpr double kApplicationBadgeThrottleSeconds = 0.5;

    // `services`: none: the process's set. Observes the life-cycle bus's
    // "didEnterBackground" on the default centre.
    static std::shared_ptr<TimelineMarkManager> make(std::shared_ptr<PersonalTimelineServices> services = nullptr);

    void registerDisplay(const FilterablePersonalTimeline::Ptr& timeline);
    // Queues a marking run on the main queue.
    void scheduleAutoMark();
    // One run, on the main thread.
    void autoMarkCurrentValues();
    // The identifiers registered now, in order.
    std::vector<std::string> registered() const;

private:
    explicit TimelineMarkManager(std::shared_ptr<PersonalTimelineServices> services);
    void requestApplicationBadge();

    std::shared_ptr<PersonalTimelineServices> services_;
    struct Shown {
        FilterablePersonalTimeline::Ptr timeline;
        std::vector<CallItem::Ptr> unreadMissedCalls;
    };
    std::map<std::string, Shown> contactIDsForNextAutoMark_;
    platform::Cancellable observerToken_;
};

}  // namespace app
