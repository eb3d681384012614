#pragma once
// Shared state of a subject: the subscriber slots, the finished flag and,
// for a current-value subject, the value. Callbacks always run outside the
// core's lock, so subscribers may send, subscribe and cancel freely.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/detail/SinkSlot.h"

namespace platform::detail {

template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    using Slot = SinkSlot<T>;
    using Slots = std::vector<std::shared_ptr<Slot>>;

    // A subject without a value (passthrough).
    SubjectCore() : keepsValue_(false) {}
    // A subject that keeps a current value.
    explicit SubjectCore(T initial) : current_(std::in_place, std::move(initial)), keepsValue_(true) {}

    Cancellable subscribe(typename Slot::ValueFn onValue, typename Slot::DoneFn onDone) {
        auto slot = std::make_shared<Slot>(std::move(onValue), std::move(onDone));
        // Holding the new slot while it is registered keeps a concurrent send
        // from overtaking the delivery of the current value.
        std::unique_lock<std::recursive_mutex> hold(slot->mutex());
        std::optional<T> initial;
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished = finished_;
            if (!finished) {
                auto next = slots_ ? std::make_shared<Slots>(*slots_) : std::make_shared<Slots>();
                next->push_back(slot);
                slots_ = std::move(next);
                if (keepsValue_ && current_) initial.emplace(*current_);
            }
        }
        if (finished) {
            slot->finish();
            return Cancellable();
        }
        if (initial) slot->deliver(*initial);
        hold.unlock();
        std::weak_ptr<SubjectCore> weak = this->shared_from_this();
        return Cancellable([weak, slot] {
            slot->cancel();
            if (auto core = weak.lock()) core->remove(slot.get());
        });
    }

    void send(const T& value) {
        std::shared_ptr<const Slots> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return;
            if (keepsValue_) current_ = value;
            snapshot = slots_;
        }
        if (snapshot)
            for (const auto& s : *snapshot) s->deliver(value);
    }

    void finish() {
        std::shared_ptr<const Slots> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return;
            finished_ = true;
            snapshot.swap(slots_);
        }
        if (snapshot)
            for (const auto& s : *snapshot) s->finish();
    }

    T value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return *current_;
    }

    bool isFinished() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }

    std::size_t subscriberCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_ ? slots_->size() : 0;
    }

private:
    void remove(const Slot* slot) {
        std::shared_ptr<const Slots> previous;  // released after the lock, with the removed slot
        std::lock_guard<std::mutex> lock(mutex_);
        if (!slots_) return;
        auto it = std::find_if(slots_->begin(), slots_->end(), [&](const auto& s) { return s.get() == slot; });
        if (it == slots_->end()) return;
        auto next = std::make_shared<Slots>();
        next->reserve(slots_->size() - 1);
        next->insert(next->end(), slots_->begin(), it);
        next->insert(next->end(), std::next(it), slots_->end());
        previous = std::exchange(slots_, next->empty() ? nullptr : std::move(next));
    }

    mutable std::mutex mutex_;
    // Never changed once published: a send takes the list under the lock
    // by its pointer alone, without copying it; subscribing and cancelling
    // publish a new one. Absent while there is no subscriber.
    std::shared_ptr<const Slots> slots_;
    std::optional<T> current_;
    bool keepsValue_;
    bool finished_ = false;
};

}  // namespace platform::detail
