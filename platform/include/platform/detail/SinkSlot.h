#pragma once
// One subscriber's callbacks. Deliveries to one slot never overlap; after
// cancel() returns no callback of the slot starts, and a cancel() racing a
// delivery on another thread waits for that delivery to end. A cancel from
// inside the slot's own callback takes effect at once and never destroys the
// running callback under its feet.

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/RuntimeLog.h"

namespace platform::detail {

template <class T>
class SinkSlot {
public:
    using ValueFn = std::function<void(const T&)>;
    using DoneFn = std::function<void()>;

    SinkSlot(ValueFn onValue, DoneFn onDone) : onValue_(std::move(onValue)), onDone_(std::move(onDone)) {}

    std::recursive_mutex& mutex() { return mutex_; }

    void deliver(const T& value) {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        if (!active_ || !onValue_) return;
        ++depth_;
        guarded([&] { onValue_(value); });
        --depth_;
        releaseIfDone(lock);
    }

    void finish() {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        if (!active_) return;
        active_ = false;
        ++depth_;
        if (onDone_) guarded([&] { onDone_(); });
        --depth_;
        releaseIfDone(lock);
    }

    void cancel() {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        active_ = false;
        releaseIfDone(lock);
    }

    bool isActive() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return active_;
    }

private:
    template <class F>
    static void guarded(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            RuntimeLog::error(std::string("subscriber threw: ") + e.what());
        } catch (...) {
            RuntimeLog::error("subscriber threw a non-standard exception");
        }
    }

    // Drops the callbacks (and what they captured) once the slot is inactive
    // and no callback of it is running; destroyed outside this level's lock.
    void releaseIfDone(std::unique_lock<std::recursive_mutex>& lock) {
        if (active_ || depth_ > 0 || (!onValue_ && !onDone_)) return;
        ValueFn v = std::exchange(onValue_, nullptr);
        DoneFn d = std::exchange(onDone_, nullptr);
        lock.unlock();
    }

    std::recursive_mutex mutex_;
    bool active_ = true;
    int depth_ = 0;
    ValueFn onValue_;
    DoneFn onDone_;
};

}  // namespace platform::detail
