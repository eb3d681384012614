#include "platform/DispatchQueue.h"

#include "QueueCore.h"
#include "platform/GlobalQueue.h"

namespace platform {

DispatchQueue::DispatchQueue(std::string label, Kind kind, std::shared_ptr<Clock> clock)
    : core_(std::make_shared<detail::QueueCore>(std::move(label), kind, false,
                                                clock ? std::move(clock) : GlobalQueue::clock())) {}

const std::string& DispatchQueue::label() const { return core_->label(); }
DispatchQueue::Kind DispatchQueue::kind() const { return core_->kind(); }
std::shared_ptr<Clock> DispatchQueue::clock() const { return core_->clock(); }

void DispatchQueue::async(std::function<void()> work) const { core_->enqueue(std::move(work), false); }
void DispatchQueue::asyncBarrier(std::function<void()> work) const { core_->enqueue(std::move(work), true); }
void DispatchQueue::asyncAfter(Clock::duration delay, std::function<void()> work) const {
    core_->enqueueAfter(delay, std::move(work));
}

Cancellable DispatchQueue::cancellableAsyncAfter(Clock::duration delay, std::function<void()> work) const {
    return core_->cancellableEnqueueAfter(delay, std::move(work));
}

void DispatchQueue::runSync(const std::function<void()>& work, bool barrier) const { core_->runSync(work, barrier); }

bool DispatchQueue::isCurrent() const { return core_->isCurrent(); }

}  // namespace platform
