#include "platform/GlobalQueue.h"

#include <mutex>

#include "QueueCore.h"
#include "ThreadPool.h"
#include "platform/SystemClock.h"

namespace platform {
namespace {

struct GlobalState {
    std::mutex mutex;
    std::shared_ptr<Clock> clock = SystemClock::shared();
    std::shared_ptr<detail::QueueCore> core =
        std::make_shared<detail::QueueCore>("global", DispatchQueue::Kind::concurrent, true, SystemClock::shared());
};

// Lives until the process ends, like the pool.
GlobalState& globalQueueState() {
    static auto* s = new GlobalState();
    return *s;
}

}  // namespace

void GlobalQueue::async(std::function<void()> work) { queue().async(std::move(work)); }

void GlobalQueue::asyncAfter(Clock::duration delay, std::function<void()> work) {
    queue().asyncAfter(delay, std::move(work));
}

Cancellable GlobalQueue::cancellableAsyncAfter(Clock::duration delay, std::function<void()> work) {
    return queue().cancellableAsyncAfter(delay, std::move(work));
}

const DispatchQueue& GlobalQueue::queue() {
    static const auto* q = new DispatchQueue(globalQueueState().core);
    return *q;
}

std::size_t GlobalQueue::threadCount() { return detail::globalPool().size(); }

void GlobalQueue::setThreadLimit(std::size_t limit) { detail::setPoolThreadLimit(limit); }
void GlobalQueue::setIdleRetirement(std::chrono::milliseconds idle) { detail::setPoolIdleRetirement(idle); }

bool GlobalQueue::isPoolThread() { return detail::ThreadPool::isPoolThread(); }

void GlobalQueue::setClock(std::shared_ptr<Clock> clock) {
    if (!clock) clock = SystemClock::shared();
    std::lock_guard<std::mutex> lock(globalQueueState().mutex);
    globalQueueState().clock = clock;
    globalQueueState().core->setClock(std::move(clock));
}

std::shared_ptr<Clock> GlobalQueue::clock() {
    std::lock_guard<std::mutex> lock(globalQueueState().mutex);
    return globalQueueState().clock;
}

}  // namespace platform
