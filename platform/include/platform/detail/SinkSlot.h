#pragma once
// One subscriber's callbacks. Deliveries to one slot never overlap; after
// cancel() returns no callback of the slot starts, and a cancel() racing a
// delivery on another thread waits for that delivery to end. A cancel from
// inside the slot's own callback takes effect at once and never destroys the
// running callback under its feet.

#include <functional>
#include <mutex>
#include <utility>

#include "platform/detail/SinkSlotBase.h"

namespace platform::detail {

template <class T>
class SinkSlot final : public SinkSlotBase {
public:
    using ValueFn = std::function<void(const T&)>;

    SinkSlot(ValueFn onValue, DoneFn onDone)
        : SinkSlotBase(std::move(onDone), static_cast<bool>(onValue)), onValue_(std::move(onValue)) {}

    void deliver(const T& value) {
        std::unique_lock<std::recursive_mutex> lock(mutex());
        if (!beginDelivery()) return;
        try {
            onValue_(value);
        } catch (...) {
            logThrown();
        }
        endDelivery(lock);
    }

private:
    void releaseValue(std::unique_lock<std::recursive_mutex>& lock) override {
        ValueFn v = std::exchange(onValue_, nullptr);
        lock.unlock();
    }

    ValueFn onValue_;
};

}  // namespace platform::detail
