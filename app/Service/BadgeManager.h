#pragma once
// The application badge and quick actions, kept in step with the personal
// timelines (followed through the timelines' one shared change publisher,
// not a subscription each): the badge is the sum of every timeline's unread total, with
// published per-kind sums for calls and messages; each badge update also
// rebuilds the quick actions so the do-not-disturb action matches the
// setting. Requests are throttled: a burst within 0.5 s gives one
// recomputation at the end of the window.
//
// Threads: requests from any thread; the recomputation runs where the
// throttle fires it (the main queue), badge and quick actions are handed to
// the sink on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/PersonalTimeline.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/SerialDrain.h"

namespace framework {
class SharedDefaults;
}
namespace platform {
class NotificationCenter;
}
namespace qvlogging {
class Logger;
}

namespace app {

class PersonalTimelineCache;

// One quick action on the application icon: its type, title and icon name.
struct QuickAction {
    std::string type;
    std::string title;
    std::string icon;
    bool operator==(const QuickAction&) const = default;
};

// Where the badge and the quick actions go: the desktop shell.
class BadgeSink {
public:
    virtual ~BadgeSink() = default;
    virtual void setBadgeCount(std::int64_t count) = 0;
    virtual void setQuickActions(const std::vector<QuickAction>& actions) = 0;
};

class BadgeManager : public std::enable_shared_from_this<BadgeManager> {
public:
    static constexpr const char* kThrottleKey = "updateBadgeCount(force:)";
    static constexpr double kThrottleSeconds = 0.5;

    struct Options {
        std::shared_ptr<BadgeSink> sink;  // none: the badge is only stored and announced
        std::shared_ptr<framework::SharedDefaults> sharedDefaults;
        std::shared_ptr<qvlogging::Logger> logger;
        platform::NotificationCenter* notificationCenter = nullptr;
        // Where the count is written to the shared defaults (none: the pool).
        std::function<void(std::function<void()>)> storeQueue;
    };
    explicit BadgeManager(Options options);

    // Follows the cache's timeline list; an absent or empty list is ignored.
    void observeTimelines(PersonalTimelineCache& cache);
    // A throttled updateBadgeCount(force:).
    void requestBadgeUpdate();
    void updateBadgeCount(bool force);
    void updateBadgeCount(std::int64_t count);
    static std::vector<QuickAction> quickActions(bool dndMode);

    int callHistoryBadge() const { return callHistoryBadge_.value(); }
    int messageBadge() const { return messageBadge_.value(); }
    platform::Publisher<int> callHistoryBadgePublisher() const { return callHistoryBadge_.publisher(); }
    platform::Publisher<int> messageBadgePublisher() const { return messageBadge_.publisher(); }

private:
    void setTimelines(const std::vector<PersonalTimeline::Ptr>& timelines);
    void storeBadgeCount(std::int64_t count);
    void writeBadgeCount(std::int64_t count);

    Options options_;
    mutable std::mutex mutex_;
    platform::Cancellable badgeChangesToken_;
    platform::Cancellable timlelineDisbosable_;
    std::vector<PersonalTimeline::Ptr> timelines_;
    platform::CurrentValueSubject<int> callHistoryBadge_{0};
    platform::CurrentValueSubject<int> messageBadge_{0};
    using StoredCounts = platform::SerialDrain<std::int64_t>;
    StoredCounts storedCounts_{StoredCounts::Keep::latest,
                               [this](std::function<void()> job) {
                                   options_.storeQueue([weak = weak_from_this(), job = std::move(job)] {
                                       if (auto self = weak.lock()) job();
                                   });
                               },
                               [this](std::int64_t count) { writeBadgeCount(count); }};
};

}  // namespace app
