#include "platform/SystemClock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadName.h"
#include "platform/RuntimeLog.h"

namespace platform {
namespace {

// The one timer thread of the system clock. It lives until the process ends
// (queued timers may refer to process-wide queues that do the same).
class TimerThread {
public:
    // The timer's number, for remove().
    std::uint64_t add(Clock::time_point deadline, std::function<void()> fire) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto id = nextId_++;
        timers_.emplace(deadline, Timer{id, std::move(fire)});  // equal deadlines keep their order
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        cv_.notify_one();
        return id;
    }

    // Takes a timer out before it fires. The thread is not woken: at worst
    // it finds nothing due at the removed deadline and waits on.
    void remove(Clock::time_point deadline, std::uint64_t id) {
        std::function<void()> dropped;  // destroyed after the lock: it may hold anything
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto [at, end] = timers_.equal_range(deadline);
            for (; at != end; ++at) {
                if (at->second.id != id) continue;
                dropped = std::move(at->second.fire);
                timers_.erase(at);
                break;
            }
        }
    }

private:
    void run() {
        detail::nameThisThread("calvoria-timer");
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = timers_.begin()->first;
            if (std::chrono::steady_clock::now() < first) {
                cv_.wait_until(lock, first);
                continue;
            }
            std::vector<std::function<void()>> due;
            auto now = std::chrono::steady_clock::now();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                due.push_back(std::move(timers_.begin()->second.fire));
                timers_.erase(timers_.begin());
            }
            lock.unlock();
            for (auto& f : due) {
                try {
                    f();
                } catch (...) {
                    RuntimeLog::error("a timer callback threw");
                }
            }
            due.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    struct Timer {
        std::uint64_t id;
        std::function<void()> fire;
    };
    std::multimap<Clock::time_point, Timer> timers_;
    std::uint64_t nextId_ = 0;
    bool started_ = false;
};

TimerThread& timerThread() {
    static auto* t = new TimerThread();
    return *t;
}

}  // namespace

std::shared_ptr<SystemClock> SystemClock::shared() {
    static auto* clock = new std::shared_ptr<SystemClock>(std::make_shared<SystemClock>(Key{}));
    return *clock;
}

Clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

void SystemClock::callAt(time_point deadline, std::function<void()> fire) {
    if (deadline <= now()) {
        fire();
        return;
    }
    timerThread().add(deadline, std::move(fire));
}

Cancellable SystemClock::cancellableCallAt(time_point deadline, std::function<void()> fire) {
    if (deadline <= now()) {
        fire();
        return Cancellable();
    }
    auto& thread = timerThread();
    const auto id = thread.add(deadline, std::move(fire));
    return Cancellable([&thread, deadline, id] { thread.remove(deadline, id); });
}

Cancellable SystemClock::onTimeChange(std::function<void()>) { return Cancellable(); }

}  // namespace platform
