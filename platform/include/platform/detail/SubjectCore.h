#pragma once
// Shared state of a subject: the subscriber slots, the finished flag and,
// for a current-value subject, the value. Callbacks always run outside the
// core's lock, so subscribers may send, subscribe and cancel freely.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Cancellable.h"
#include "platform/detail/SinkSlot.h"
#include "platform/detail/SubjectCoreBase.h"

namespace platform::detail {

template <class T>
class SubjectCore final : public SubjectCoreBase {
public:
    using Slot = SinkSlot<T>;

    // A subject without a value (passthrough).
    SubjectCore() : keepsValue_(false) {}
    // A subject that keeps a current value.
    explicit SubjectCore(T initial) : current_(std::in_place, std::move(initial)), keepsValue_(true) {}

    Cancellable subscribe(typename Slot::ValueFn onValue, typename Slot::DoneFn onDone) {
        auto slot = std::make_shared<Slot>(std::move(onValue), std::move(onDone));
        // Holding the new slot while it is registered keeps a concurrent send
        // from overtaking the delivery of the current value.
        std::unique_lock<std::recursive_mutex> hold(slot->mutex());
        Initial initial{*this, {}};
        if (!attach(slot, keepsValue_ ? &Initial::copy : nullptr, &initial)) {
            slot->finish();
            return Cancellable();
        }
        if (initial.value) slot->deliver(*initial.value);
        hold.unlock();
        return cancellation(std::move(slot));
    }

    void send(const T& value) {
        SlotList list;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return;
            if (keepsValue_) current_ = value;
            list = slotsLocked();
        }
        // Every slot of this core is a Slot: subscribe is the only way in.
        for (const auto& s : list) static_cast<Slot&>(*s).deliver(value);
    }

    T value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return *current_;
    }

private:
    struct Initial {
        SubjectCore& core;
        std::optional<T> value;
        static void copy(void* self) {
            auto* i = static_cast<Initial*>(self);
            if (i->core.current_) i->value.emplace(*i->core.current_);
        }
    };

    std::optional<T> current_;
    bool keepsValue_;
};

}  // namespace platform::detail
