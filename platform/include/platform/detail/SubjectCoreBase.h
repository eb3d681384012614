#pragma once
// The part of a subject's shared state that does not depend on the value
// type: the subscriber list, the finished flag and the lock that also guards
// a current-value subject's value. Compiled once here; SubjectCore<T> adds
// the typed sending and the value.

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/Cancellable.h"
#include "platform/detail/SinkSlotBase.h"

namespace platform::detail {

class SubjectCoreBase : public std::enable_shared_from_this<SubjectCoreBase> {
public:
    void finish();
    bool isFinished() const;
    // A hint for loops over many subjects: fetches the subscriber list
    // ahead of a send.
    void prefetchSubscribers() const;
    std::size_t subscriberCount() const;

protected:
    SubjectCoreBase() = default;
    SubjectCoreBase(const SubjectCoreBase&) = delete;
    SubjectCoreBase& operator=(const SubjectCoreBase&) = delete;
    ~SubjectCoreBase() = default;

    // The subscribers, never changed once published: a send takes the list
    // under the lock by its pointer alone, without copying it; subscribing
    // and cancelling publish a new one. The slots share one allocation with
    // the list's reference count, which a send touches anyway. Empty
    // without subscribers.
    struct SlotList {
        std::shared_ptr<const std::shared_ptr<SinkSlotBase>[]> items;
        std::size_t count = 0;
        const std::shared_ptr<SinkSlotBase>* begin() const { return items.get(); }
        const std::shared_ptr<SinkSlotBase>* end() const { return items.get() + count; }
    };

    // Registers `slot` unless the subject has finished; under the same lock
    // calls whileLocked(context) (a current-value subject copies its value
    // there). Gives false, without calling it, once finished.
    bool attach(const std::shared_ptr<SinkSlotBase>& slot, void (*whileLocked)(void*), void* context);
    // The token that cancels `slot` and takes it off the list.
    Cancellable cancellation(std::shared_ptr<SinkSlotBase> slot);
    // The current list; the caller holds mutex_.
    const SlotList& slotsLocked() const { return slots_; }

    mutable std::mutex mutex_;
    bool finished_ = false;

private:
    void remove(const SinkSlotBase* slot);

    SlotList slots_;
};

}  // namespace platform::detail
