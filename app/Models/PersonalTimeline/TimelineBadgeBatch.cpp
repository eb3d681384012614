/*
 * Gathers badge recounts so that a burst of requests costs few counts. A request that finds the
 * batch idle is counted without delay on the global queue, and a window then opens in which
 * further requests only collect in pending_. The window's end counts both groups together, and
 * requests arriving during that count start another round. The mutex guards the shared state but
 * is not held while counting.
 */
#include "app/Models/PersonalTimeline/TimelineBadgeBatch.h"

#include <chrono>
#include <set>

#include "app/Models/PersonalTimeline.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

TimelineBadgeBatch& TimelineBadgeBatch::shared() {
    // Lives to the end of the process: queued steps may still run then.
    static auto* batch = new TimelineBadgeBatch();
    return *batch;
}

void TimelineBadgeBatch::merge(Batch& into, const Batch& from) {
    for (const auto& [key, asked] : from) {
        auto [it, added] = into.try_emplace(key, asked);
        if (added) continue;
        if (it->second.timeline.expired()) it->second.timeline = asked.timeline;  // a new timeline at that address
        // One request for the application badge is enough: false merged with true stays true.
        it->second.applicationBadge = it->second.applicationBadge || asked.applicationBadge;
    }
}

void TimelineBadgeBatch::count(const Batch& batch) {
    std::set<PersonalTimelineServices*> badgeAsked;
    // Holding the sets keeps their addresses in badgeAsked unique. Three timelines sharing one set
    // lead to one request, sent after all the counts.
    std::vector<std::shared_ptr<PersonalTimelineServices>> badgeServices;
    for (const auto& [key, asked] : batch) {
        auto timeline = asked.timeline.lock();
        if (!timeline) continue;
        timeline->calculateBadgecount();
        const auto& services = timeline->services();
        if (asked.applicationBadge && services && badgeAsked.insert(services.get()).second)
            badgeServices.push_back(services);
    }
    for (const auto& services : badgeServices) services->requestApplicationBadge();
}

void TimelineBadgeBatch::request(const std::shared_ptr<PersonalTimeline>& timeline, bool applicationBadge) {
    if (!timeline) return;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the stage is looked at, so a request made during a count or an open
        // window is kept.
        merge(pending_, Batch{{timeline.get(), Asked{timeline, applicationBadge}}});
        if (stage_ != Stage::idle) return;  // the open window's end takes it
        stage_ = Stage::counting;
        ++unsettled_;
    }
    platform::GlobalQueue::async([this] { startWindow(); });
}

void TimelineBadgeBatch::startWindow() {
    Batch batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        // The copy is kept because the window's end counts these timelines again.
        window_ = batch;
    }
    count(batch);
    {
        std::lock_guard lock(mutex_);
        stage_ = Stage::open;
    }
    const auto length = std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(kWindowSeconds));
    // Armed before this step counts as done, so a test that waits for the
    // steps finds the window's timer in place.
    platform::MainQueue::asyncAfter(length, [this] {
        {
            std::lock_guard lock(mutex_);
            // The waiting timer itself is not counted as a step; only its firing adds one.
            ++unsettled_;
        }
        platform::GlobalQueue::async([this] { endWindow(); });
    });
    stepDone();
}

void TimelineBadgeBatch::endWindow() {
    Batch batch;
    {
        std::lock_guard lock(mutex_);
        stage_ = Stage::counting;
        // With A counted at the start and B requested during the window, this batch becomes A and
        // B.
        batch.swap(window_);
        merge(batch, pending_);
        pending_.clear();
    }
    count(batch);
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that sets the stage: a request either is seen here or finds
        // the batch idle and starts a round itself.
        again = !pending_.empty();
        stage_ = again ? Stage::counting : Stage::idle;
        // Raised before stepDone() lowers it, so the number cannot touch zero between two rounds.
        if (again) ++unsettled_;
    }
    if (again) platform::GlobalQueue::async([this] { startWindow(); });
    stepDone();
}

void TimelineBadgeBatch::stepDone() {
    std::lock_guard lock(mutex_);
    --unsettled_;
}

std::size_t TimelineBadgeBatch::unsettledSteps() const {
    std::lock_guard lock(mutex_);
    return unsettled_;
}

}  // namespace app
