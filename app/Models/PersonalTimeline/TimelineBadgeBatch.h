#pragma once
// Recounts the unread counts of many timelines together: one job on the
// shared pool per window, however many timelines asked, instead of one job
// per timeline (a history of a thousand partners asks a thousand times at
// once, and a job per timeline held the pool's threads).
//
// A window opens with the first request while none is open: the timelines
// asked so far are counted at once, on the pool. Every request until the
// window's end (0.5 s later on the main queue's clock) joins it, and at the
// end every timeline of the window is counted again, on the pool; requests
// made during that last count open the next window. A timeline counts once
// per step however often it asked; one that is gone by then is skipped. The
// application badge is requested once per step for each set of services
// that asked for it.
//
// Threads: any; request() returns at once.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace app {

class PersonalTimeline;
class PersonalTimelineServices;

class TimelineBadgeBatch {
public:
    static constexpr double kWindowSeconds = 0.5;

    static TimelineBadgeBatch& shared();

    void request(const std::shared_ptr<PersonalTimeline>& timeline, bool applicationBadge);

    // Steps queued on the pool that have not ended yet (tests wait for none
    // before they move a fake clock).
    std::size_t unsettledSteps() const;

private:
    struct Asked {
        std::weak_ptr<PersonalTimeline> timeline;
        bool applicationBadge = false;
    };
    using Batch = std::map<const PersonalTimeline*, Asked>;
    enum class Stage { idle, counting, open };

    static void merge(Batch& into, const Batch& from);
    static void count(const Batch& batch);
    void startWindow();
    void endWindow();
    void stepDone();

    mutable std::mutex mutex_;
    Stage stage_ = Stage::idle;
    Batch pending_;  // asked since the last step took its batch
    Batch window_;   // counted at the window's start, counted again at its end
    std::size_t unsettled_ = 0;
};

}  // namespace app
