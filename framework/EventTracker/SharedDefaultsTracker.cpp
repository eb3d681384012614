/*
 * Queues events in the shared defaults instead of delivering them, and keeps the queue at its cap
 * by discarding from the front.
 */
#include "framework/EventTracker/SharedDefaultsTracker.h"

#include "../UserDefaults/FrameworkLog.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

void SharedDefaultsTracker::trackEvent(const CodableEvent& event) {
    std::size_t dropped = 0;
    SharedDefaults::shared().cachedEvents.modifyWrappedValue([&](std::vector<CodableEvent>& list) {
        list.push_back(event);
        if (list.size() > EventTracker::kMaxCachedEvents) {
            // With the queue already at the cap, one append makes this 1 and the oldest entry
            // goes.
            dropped = list.size() - EventTracker::kMaxCachedEvents;
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(dropped));
        }
    });
    if (dropped > 0) {
        detail::frameworkLog().warning("event queue full: dropped " + std::to_string(dropped) +
                                                     " oldest event(s)");
    }
}

}  // namespace framework
