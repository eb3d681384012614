/*
 * Ends a subscription in one of two ways: finishing runs the done callback, at most once, while
 * cancelling skips it. The mutex is recursive, so the callback may cancel its own slot from
 * inside.
 */
#include "platform/detail/SinkSlotBase.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/RuntimeLog.h"

namespace platform::detail {

void SinkSlotBase::finish() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (!active_) return;
    active_ = false;
    ++depth_;
    if (onDone_) {
        try {
            onDone_();
        } catch (...) {
            logThrown();
        }
    }
    --depth_;
    releaseIfDone(lock);
}

void SinkSlotBase::cancel() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    active_ = false;
    releaseIfDone(lock);
}

bool SinkSlotBase::isActive() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return active_;
}

void SinkSlotBase::logThrown() {
    try {
        // Rethrows the exception being handled, so this may only be called from within a catch
        // block.
        throw;
    } catch (const std::exception& e) {
        RuntimeLog::error(std::string("subscriber threw: ") + e.what());
    } catch (...) {
        RuntimeLog::error("subscriber threw a non-standard exception");
    }
}

void SinkSlotBase::releaseCallbacks(std::unique_lock<std::recursive_mutex>& lock) {
    if (!holdsValue_ && !onDone_) return;
    // Held in a local so that the callback is destroyed on return, after the mutex is released.
    DoneFn d = std::exchange(onDone_, nullptr);
    holdsValue_ = false;
    releaseValue(lock);  // unlocks
}

}  // namespace platform::detail
