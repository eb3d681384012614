#include "platform/FakeClock.h"

#include <vector>

namespace platform {

struct FakeClock::Listeners {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void()>> fns;
};

struct FakeClock::Life {
    explicit Life(FakeClock* owner) : clock(owner) {}
    std::mutex mutex;
    FakeClock* clock;
};

FakeClock::FakeClock() : FakeClock(time_point{} + std::chrono::hours(24)) {}

FakeClock::FakeClock(time_point start)
    : life_(std::make_shared<Life>(this)), now_(start), listeners_(std::make_shared<Listeners>()) {}

FakeClock::~FakeClock() {
    std::lock_guard<std::mutex> lock(life_->mutex);
    life_->clock = nullptr;
}

Clock::time_point FakeClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void FakeClock::callAt(time_point deadline, std::function<void()> fire) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (deadline > now_) {
            timers_.emplace(std::make_pair(deadline, nextSeq_++), std::move(fire));
            return;
        }
    }
    fire();
}

Cancellable FakeClock::cancellableCallAt(time_point deadline, std::function<void()> fire) {
    TimerKey key;
    bool armed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (deadline > now_) {
            key = {deadline, nextSeq_++};
            timers_.emplace(key, std::move(fire));
            armed = true;
        }
    }
    if (!armed) {  // due already: fired now, nothing to withdraw
        fire();
        return Cancellable();
    }
    std::weak_ptr<Life> weak = life_;
    return Cancellable([weak, key] {
        auto life = weak.lock();
        if (!life) return;
        std::lock_guard<std::mutex> lock(life->mutex);
        if (life->clock) life->clock->withdraw(key);
    });
}

void FakeClock::withdraw(TimerKey key) {
    std::function<void()> dropped;  // destroyed after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto at = timers_.find(key); at != timers_.end()) {
        dropped = std::move(at->second);
        timers_.erase(at);
    }
}

Cancellable FakeClock::onTimeChange(std::function<void()> listener) {
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(listeners_->mutex);
        id = listeners_->next++;
        listeners_->fns.emplace(id, std::move(listener));
    }
    std::weak_ptr<Listeners> weak = listeners_;
    return Cancellable([weak, id] {
        if (auto l = weak.lock()) {
            std::function<void()> drop;  // destroyed after the lock
            std::lock_guard<std::mutex> lock(l->mutex);
            auto it = l->fns.find(id);
            if (it != l->fns.end()) {
                drop = std::move(it->second);
                l->fns.erase(it);
            }
        }
    });
}

void FakeClock::advance(duration d) {
    if (d < duration::zero()) d = duration::zero();
    moveTo(now() + d);
}

void FakeClock::set(time_point t) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (t < now_) now_ = t;
    }
    moveTo(t);
}

void FakeClock::moveTo(time_point target) {
    for (;;) {
        std::function<void()> fire;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!timers_.empty() && timers_.begin()->first.first <= target) {
                auto node = timers_.extract(timers_.begin());
                if (node.key().first > now_) now_ = node.key().first;
                fire = std::move(node.mapped());
            } else {
                if (target > now_) now_ = target;
                break;
            }
        }
        fire();
    }
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> lock(listeners_->mutex);
        for (auto& [id, fn] : listeners_->fns) listeners.push_back(fn);
    }
    for (auto& fn : listeners) fn();
}

std::optional<Clock::time_point> FakeClock::nextDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
}

std::size_t FakeClock::pendingTimers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

}  // namespace platform
