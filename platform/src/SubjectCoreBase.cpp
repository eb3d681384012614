/*
 * Keeps a subject's subscriber slots and finishes them together. The list is copy-on-write: adding
 * or removing a slot builds a new array and swaps it in under the mutex, so a snapshot taken
 * earlier can be walked without the lock. Once finished, the core takes no further slots.
 */
#include "platform/detail/SubjectCoreBase.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform::detail {

bool SubjectCoreBase::attach(const std::shared_ptr<SinkSlotBase>& slot, void (*whileLocked)(void*), void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return false;
    auto next = std::make_shared<std::shared_ptr<SinkSlotBase>[]>(slots_.count + 1);
    std::copy(slots_.begin(), slots_.end(), next.get());
    next[slots_.count] = slot;
    slots_ = SlotList{std::move(next), slots_.count + 1};
    // Under the same lock as the insertion, so no other attach, removal or finish comes between
    // them. The function must not call back into this core: the mutex is not recursive.
    if (whileLocked) whileLocked(context);
    return true;
}

Cancellable SubjectCoreBase::cancellation(std::shared_ptr<SinkSlotBase> slot) {
    // Weak, so that a held cancellation does not keep the core alive; the slot is cancelled even
    // when the core is gone.
    std::weak_ptr<SubjectCoreBase> weak = shared_from_this();
    return Cancellable([weak, slot = std::move(slot)] {
        slot->cancel();
        if (auto core = weak.lock()) core->remove(slot.get());
    });
}

void SubjectCoreBase::finish() {
    SlotList snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_) return;
        finished_ = true;
        std::swap(snapshot, slots_);
    }
    // Outside the lock, so a done callback may call back into this core.
    for (const auto& s : snapshot) s->finish();
}

bool SubjectCoreBase::isFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void SubjectCoreBase::prefetchSubscribers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    __builtin_prefetch(slots_.items.get());
}

std::size_t SubjectCoreBase::subscriberCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.count;
}

void SubjectCoreBase::remove(const SinkSlotBase* slot) {
    SlotList previous;  // released after the lock, with the removed slot
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.get() == slot; });
    if (it == slots_.end()) return;
    SlotList next;
    if (slots_.count > 1) {
        auto items = std::make_shared<std::shared_ptr<SinkSlotBase>[]>(slots_.count - 1);
        // Copies the slots before the removed one, then those after it: A, B, C without B becomes
        // A, C.
        std::copy(std::next(it), slots_.end(), std::copy(slots_.begin(), it, items.get()));
        next = SlotList{std::move(items), slots_.count - 1};
    }
    previous = std::exchange(slots_, std::move(next));
}

}  // namespace platform::detail
