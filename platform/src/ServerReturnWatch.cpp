/*
 * Probes a server step by step and calls `returned` once a probe succeeds after a refused one; if
 * the very first succeeds, the watch ends silently.
 */
#include "platform/ServerReturnWatch.h"

namespace platform {

namespace {

void nextProbe(const std::shared_ptr<const ServerReturnWatch>& watch, bool refusedBefore) {
    watch->later(watch->step, [watch, refusedBefore] {
        const std::optional<bool> takes = watch->takesConnections();
        // An empty answer ends the watch: no further probe is scheduled.
        if (!takes) return;
        watch->onOwner([watch, refusedBefore, takes = *takes] {
            if (!watch->wanted()) return;
            if (!takes) return nextProbe(watch, true);
            if (refusedBefore) watch->returned();
        });
    });
}

}  // namespace

void startServerReturnWatch(ServerReturnWatch watch) {
    nextProbe(std::make_shared<const ServerReturnWatch>(std::move(watch)), false);
}

}  // namespace platform
