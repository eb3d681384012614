/*
 * Keeps one process-wide maker behind a mutex and runs a copy of it for each timeline whose
 * actions are asked for.
 */
#include "app/Models/PersonalTimeline/TimelineBubbleActions.h"

#include <mutex>

namespace app {

namespace {
std::mutex& makerMutex() {
    static std::mutex mutex;
    return mutex;
}
TimelineBubbleActions::Maker& installedMaker() {
    static TimelineBubbleActions::Maker maker;
    return maker;
}
}  // namespace

void TimelineBubbleActions::install(Maker maker) {
    std::lock_guard lock(makerMutex());
    installedMaker() = std::move(maker);
}

TimelineBubbleActions::Actions TimelineBubbleActions::forTimeline(const std::shared_ptr<FilterablePersonalTimeline>& timeline) {
    // Copied out so that the maker runs without the lock; one that calls install() would otherwise
    // deadlock.
    Maker maker;
    {
        std::lock_guard lock(makerMutex());
        maker = installedMaker();
    }
    if (!maker || !timeline) return {};
    return maker(timeline);
}

}  // namespace app
