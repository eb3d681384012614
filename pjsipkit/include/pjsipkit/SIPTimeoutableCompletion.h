#pragma once
// Delivers exactly one result to a completion: the real one given to call(),
// or failure SIPError timeout when the time-out passes first. The time-out
// timer is armed on the main queue (its clock) right after creation; an armed
// timer keeps the object alive, and completing invalidates it. Without a
// time-out it stays pending until call().

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/Result.h>
#include <pjsipkit/SIPLogger.h>

#include <platform/MainQueue.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sip {

template <class T = void>
class SIPTimeoutableCompletion : public std::enable_shared_from_this<SIPTimeoutableCompletion<T>> {
    struct Key {};

public:
    using Completion = std::function<void(Result<T>)>;

    // `timeout` in seconds; none arms no timer.
    static std::shared_ptr<SIPTimeoutableCompletion> make(Completion completion, std::optional<double> timeout) {
        auto self = std::make_shared<SIPTimeoutableCompletion>(Key{}, std::move(completion));
        if (timeout) self->armOnMain(*timeout);
        return self;
    }

    SIPTimeoutableCompletion(Key, Completion completion) : completion_(std::move(completion)) {}
    SIPTimeoutableCompletion(const SIPTimeoutableCompletion&) = delete;
    SIPTimeoutableCompletion& operator=(const SIPTimeoutableCompletion&) = delete;

    // Completes once; later results (and a late time-out) invoke nothing.
    // Returns true when this call invoked the completion.
    bool call(Result<T> result) {
        Completion taken;
        std::shared_ptr<Timer> timer;
        {
            std::lock_guard lock(mutex_);
            taken = std::exchange(completion_, nullptr);
        }
        if (taken) taken(std::move(result));
        {
            std::lock_guard lock(mutex_);
            timer = std::exchange(timer_, nullptr);
        }
        if (timer) timer->invalidate();
        return static_cast<bool>(taken);
    }

    bool isPending() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(completion_);
    }
    bool hasArmedTimer() const {
        std::lock_guard lock(mutex_);
        return timer_ != nullptr;
    }

private:
    // The armed timer: holds the object until it fires or is invalidated.
    // Invalidating withdraws the main queue's timer too, so a completion
    // that came in time costs no wake-up when its time-out would be due.
    struct Timer {
        std::mutex mutex;
        std::shared_ptr<SIPTimeoutableCompletion> target;
        platform::Cancellable queued;
        void invalidate() {
            std::shared_ptr<SIPTimeoutableCompletion> released;  // both let go of after the lock
            platform::Cancellable withdrawn;
            {
                std::lock_guard lock(mutex);
                released.swap(target);
                withdrawn = std::move(queued);
            }
            withdrawn.cancel();
        }
        std::shared_ptr<SIPTimeoutableCompletion> take() {
            std::lock_guard lock(mutex);
            return std::exchange(target, nullptr);
        }
    };

    void armOnMain(double seconds) {
        auto self = this->shared_from_this();
        platform::MainQueue::async([self, seconds] {
            if (!self->isPending()) return;  // the result came first: nothing to time out
            auto timer = std::make_shared<Timer>();
            timer->target = self;
            {
                std::lock_guard lock(self->mutex_);
                self->timer_ = timer;
            }
            // The queued work holds the timer only weakly: the timer holds
            // the token, and the token the work.
            std::weak_ptr<Timer> weak = timer;
            auto queued = platform::MainQueue::cancellableAsyncAfter(Dispatch::millisecondsFromSeconds(seconds), [weak] {
                auto timer = weak.lock();
                if (!timer) return;
                if (auto target = timer->take()) target->fire();
            });
            std::lock_guard lock(timer->mutex);
            if (timer->target) timer->queued = std::move(queued);
        });
    }

    void fire() {
        SIPLogger::shared().info([] { return "Timeout"; }, "init(completion:timeout:)");
        call(Result<T>::failure(SIPError::Code::timeout));
    }

    mutable std::mutex mutex_;
    Completion completion_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace sip
