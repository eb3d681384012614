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

#include "platform/Cancellable.h"
#include "platform/detail/SinkSlot.h"

namespace platform::detail {

template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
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
        std::optional<T> initial;
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished = finished_;
            if (!finished) {
                auto next = std::make_shared<std::shared_ptr<Slot>[]>(slots_.count + 1);
                std::copy(slots_.begin(), slots_.end(), next.get());
                next[slots_.count] = slot;
                slots_ = SlotList{std::move(next), slots_.count + 1};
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
        SlotList snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return;
            if (keepsValue_) current_ = value;
            snapshot = slots_;
        }
        for (const auto& s : snapshot) s->deliver(value);
    }

    void finish() {
        SlotList snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return;
            finished_ = true;
            std::swap(snapshot, slots_);
        }
        for (const auto& s : snapshot) s->finish();
    }

    T value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return *current_;
    }

    bool isFinished() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }

    // A hint for loops over many subjects: fetches the subscriber list
    // ahead of a send.
    void prefetchSubscribers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        __builtin_prefetch(slots_.items.get());
    }

    std::size_t subscriberCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_.count;
    }

private:
    void remove(const Slot* slot) {
        SlotList previous;  // released after the lock, with the removed slot
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.get() == slot; });
        if (it == slots_.end()) return;
        SlotList next;
        if (slots_.count > 1) {
            auto items = std::make_shared<std::shared_ptr<Slot>[]>(slots_.count - 1);
            std::copy(std::next(it), slots_.end(), std::copy(slots_.begin(), it, items.get()));
            next = SlotList{std::move(items), slots_.count - 1};
        }
        previous = std::exchange(slots_, std::move(next));
    }

    // The subscribers, never changed once published: a send takes the list
    // under the lock by its pointer alone, without copying it; subscribing
    // and cancelling publish a new one. The slots share one allocation with
    // the list's reference count, which a send touches anyway. Empty
    // without subscribers.
    struct SlotList {
        std::shared_ptr<const std::shared_ptr<Slot>[]> items;
        std::size_t count = 0;
        const std::shared_ptr<Slot>* begin() const { return items.get(); }
        const std::shared_ptr<Slot>* end() const { return items.get() + count; }
    };

    mutable std::mutex mutex_;
    SlotList slots_;
    std::optional<T> current_;
    bool keepsValue_;
    bool finished_ = false;
};

}  // namespace platform::detail
