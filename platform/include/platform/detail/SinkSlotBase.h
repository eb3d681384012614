#pragma once
// The part of a subscriber's slot that does not depend on the value type:
// the lock, the active flag, the delivery depth and the completion callback.
// Compiled once here instead of once per value type in every unit that uses
// a publisher; SinkSlot<T> adds the typed value callback.

#include <functional>
#include <mutex>

namespace platform::detail {

class SinkSlotBase {
public:
    using DoneFn = std::function<void()>;

    std::recursive_mutex& mutex() { return mutex_; }

    void finish();
    void cancel();
    bool isActive();

protected:
    SinkSlotBase(DoneFn onDone, bool holdsValue) : onDone_(std::move(onDone)), holdsValue_(holdsValue) {}
    SinkSlotBase(const SinkSlotBase&) = delete;
    SinkSlotBase& operator=(const SinkSlotBase&) = delete;
    ~SinkSlotBase() = default;

    // Under the slot's lock: whether a value may be delivered now; if so the
    // delivery counts as running until endDelivery.
    bool beginDelivery() {
        if (!active_ || !holdsValue_) return false;
        ++depth_;
        return true;
    }
    void endDelivery(std::unique_lock<std::recursive_mutex>& lock) {
        --depth_;
        releaseIfDone(lock);
    }

    // Inside a catch handler: logs what a callback threw instead of passing
    // it on.
    static void logThrown();

    // Drops the callbacks (and what they captured) once the slot is inactive
    // and no callback of it is running; destroyed outside this level's lock.
    void releaseIfDone(std::unique_lock<std::recursive_mutex>& lock) {
        if (active_ || depth_ > 0) return;
        releaseCallbacks(lock);
    }

private:
    // Drops the typed value callback with `lock` released (the callback's
    // captures may take other locks when destroyed).
    virtual void releaseValue(std::unique_lock<std::recursive_mutex>& lock) = 0;

    void releaseCallbacks(std::unique_lock<std::recursive_mutex>& lock);

    std::recursive_mutex mutex_;
    bool active_ = true;
    int depth_ = 0;
    DoneFn onDone_;
    bool holdsValue_;
};

}  // namespace platform::detail
