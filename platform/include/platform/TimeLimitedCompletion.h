#pragma once
// Delivers exactly one outcome to a handler: the real result given to
// complete(), or the time-out outcome when an armed timer fires first. What
// comes second does nothing except reach the optional late handler. The
// timer keeps the object alive until it fires; a timer armed on the main
// queue is withdrawn once the result came, so it wakes nothing later and
// lets go of the object. Create it through create() (it must be owned by a
// shared_ptr to be armed).

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

namespace platform {

enum class LateDelivery { result, timeout };

template <class T>
class TimeLimitedCompletion : public std::enable_shared_from_this<TimeLimitedCompletion<T>> {
    struct Key {};

public:
    using Handler = std::function<void(T)>;
    using LateHandler = std::function<void(LateDelivery)>;

    TimeLimitedCompletion(Key, Handler handler, LateHandler late)
        : handler_(std::move(handler)), late_(std::move(late)) {}

    static std::shared_ptr<TimeLimitedCompletion> create(Handler handler, LateHandler late = {}) {
        return std::make_shared<TimeLimitedCompletion>(Key{}, std::move(handler), std::move(late));
    }

    // Arms a timer on the main queue (its loop's clock): after `timeout`,
    // `timeoutOutcome` is delivered there unless a result came first.
    void armOnMain(Clock::duration timeout, T timeoutOutcome) {
        auto self = this->shared_from_this();
        auto timer = MainQueue::cancellableAsyncAfter(timeout, [self, o = std::move(timeoutOutcome)]() mutable {
            self->deliver(std::move(o), LateDelivery::timeout);
        });
        std::unique_lock<std::mutex> lock(mutex_);
        if (!handler_) {  // delivered meanwhile: the timer is not needed
            lock.unlock();
            timer.cancel();
            return;
        }
        timers_.push_back(std::move(timer));
    }

    // The same on `queue` and its clock.
    void armOn(const DispatchQueue& queue, Clock::duration timeout, T timeoutOutcome) {
        auto self = this->shared_from_this();
        queue.asyncAfter(timeout, [self, o = std::move(timeoutOutcome)]() mutable {
            self->deliver(std::move(o), LateDelivery::timeout);
        });
    }

    // Delivers the real result on the calling thread. True when delivered,
    // false when an outcome was already delivered.
    bool complete(T outcome) { return deliver(std::move(outcome), LateDelivery::result); }

    bool isPending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(handler_);
    }

private:
    bool deliver(T&& outcome, LateDelivery kind) {
        // The timer may hold the last reference to this object.
        const auto keep = this->weak_from_this().lock();
        Handler h;
        LateHandler late;
        std::vector<Cancellable> timers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            h = std::exchange(handler_, nullptr);
            if (!h) late = late_;
            timers.swap(timers_);
        }
        timers.clear();  // withdrawn
        if (h) {
            h(std::move(outcome));
            return true;
        }
        if (late) late(kind);
        return false;
    }

    mutable std::mutex mutex_;
    Handler handler_;
    LateHandler late_;
    std::vector<Cancellable> timers_;  // the main queue's, until an outcome was delivered
};

}  // namespace platform
