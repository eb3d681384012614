#pragma once
// Combining lists of publishers, and waiting for a publisher's value with or
// without a time limit.
//
// The waits report through a completion instead of suspending: it runs once,
// on the thread that delivered the deciding value or completion, or on the
// main queue when the time limit passed first (the limit runs on the main
// queue's clock, so a blocked main queue delays it). Dropping or cancelling
// the returned token ends the wait without calling the completion.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/MainQueue.h"
#include "platform/Publisher.h"
#include "platform/Result.h"

namespace vidodidovar {

// The error of a wait whose time limit passed (code ETIMEDOUT).
inline platform::Error timeoutError() { return platform::Error{ETIMEDOUT, "timeout"}; }
inline bool isTimeout(const platform::Error& error) { return error.code == ETIMEDOUT; }

// Once every publisher has emitted, the list of their latest values in list
// order, and again whenever any of them emits. An empty list gives one empty
// list and finishes.
template <class T>
platform::Publisher<std::vector<T>> collectLatest(const std::vector<platform::Publisher<T>>& listOfPublshers) {
    using P = platform::Publisher<std::vector<T>>;
    if (listOfPublshers.empty()) return P::just({});
    P acc = listOfPublshers.front().map([](const T& v) { return std::vector<T>{v}; });
    for (std::size_t i = 1; i < listOfPublshers.size(); ++i) {
        acc = acc.combineLatest(listOfPublshers[i]).map([](const std::pair<std::vector<T>, T>& p) {
            std::vector<T> out = p.first;
            out.push_back(p.second);
            return out;
        });
    }
    return acc;
}

// Folds the latest values with `map` (accumulated value first): for p1, p2,
// p3 it emits map(map(a, b), c). No publisher for an empty list; a single
// publisher comes back unchanged.
template <class T>
std::optional<platform::Publisher<T>> mapLatest(const std::vector<platform::Publisher<T>>& listOfPublshers,
                                                std::function<T(const T&, const T&)> map) {
    if (listOfPublshers.empty()) return std::nullopt;
    platform::Publisher<T> acc = listOfPublshers.front();
    for (std::size_t i = 1; i < listOfPublshers.size(); ++i) {
        acc = acc.combineLatest(listOfPublshers[i]).map([map](const std::pair<T, T>& p) {
            return map(p.first, p.second);
        });
    }
    return acc;
}

namespace detail {

// Shared state of one wait: the completion, the subscription and the timer.
template <class R>
class Wait : public std::enable_shared_from_this<Wait<R>> {
public:
    explicit Wait(std::function<void(R)> completion) : completion_(std::move(completion)) {}

    bool deliver(R outcome) {
        std::function<void(R)> completion;
        platform::Cancellable subscription;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            completion = std::exchange(completion_, nullptr);
            if (!completion) return false;
            subscription = std::move(subscription_);
        }
        completion(std::move(outcome));
        return true;  // `subscription` ends here, outside the lock
    }

    void keep(platform::Cancellable subscription) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (completion_) {
            subscription_ = std::move(subscription);
            return;
        }
        lock.unlock();  // already decided while subscribing
    }

    void cancel() {
        platform::Cancellable subscription;
        std::lock_guard<std::mutex> lock(mutex_);
        completion_ = nullptr;
        subscription = std::move(subscription_);
    }

    void armTimeout(double timeoutSeconds, R outcome) {
        std::weak_ptr<Wait> weak = this->shared_from_this();
        const auto limit = std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0.0));
        platform::MainQueue::asyncAfter(limit, [weak, outcome = std::move(outcome)]() mutable {
            if (auto self = weak.lock()) self->deliver(std::move(outcome));
        });
    }

private:
    std::mutex mutex_;
    std::function<void(R)> completion_;
    platform::Cancellable subscription_;
};

template <class R>
platform::Cancellable tokenFor(const std::shared_ptr<Wait<R>>& wait) {
    return platform::Cancellable([wait] { wait->cancel(); });
}

}  // namespace detail

// The first present value of `publisher` within `timeoutSeconds`; absent
// values do not restart the limit. A publisher that finishes first, or the
// limit passing, gives timeoutError().
template <class T>
platform::Cancellable waitForValue(const platform::Publisher<std::optional<T>>& publisher, double timeoutSeconds,
                                   std::function<void(platform::Result<T>)> completion) {
    using R = platform::Result<T>;
    auto wait = std::make_shared<detail::Wait<R>>(std::move(completion));
    std::weak_ptr<detail::Wait<R>> weak = wait;
    wait->armTimeout(timeoutSeconds, R(timeoutError()));
    wait->keep(publisher.subscribe(
        [weak](const std::optional<T>& v) {
            if (!v) return;
            if (auto w = weak.lock()) w->deliver(R(*v));
        },
        [weak] {
            if (auto w = weak.lock()) w->deliver(R(timeoutError()));
        }));
    return detail::tokenFor(wait);
}

// Succeeds at the first value equal to `awaited`, and also when the
// publisher finishes without one; fails with timeoutError() when the limit
// passes first.
template <class T>
platform::Cancellable wait(const platform::Publisher<T>& publisher, T awaited, double timeoutSeconds,
                           std::function<void(platform::Result<void>)> completion) {
    using R = platform::Result<void>;
    auto w = std::make_shared<detail::Wait<R>>(std::move(completion));
    std::weak_ptr<detail::Wait<R>> weak = w;
    w->armTimeout(timeoutSeconds, R(timeoutError()));
    w->keep(publisher.subscribe(
        [weak, awaited](const T& v) {
            if (!(v == awaited)) return;
            if (auto s = weak.lock()) s->deliver(R());
        },
        [weak] {
            if (auto s = weak.lock()) s->deliver(R());
        }));
    return detail::tokenFor(w);
}

// Without a time limit: `done` runs at the first equal value or when the
// publisher finishes.
template <class T>
platform::Cancellable wait(const platform::Publisher<T>& publisher, T awaited, std::function<void()> done) {
    using R = bool;
    auto w = std::make_shared<detail::Wait<R>>([done = std::move(done)](bool) { done(); });
    std::weak_ptr<detail::Wait<R>> weak = w;
    w->keep(publisher.subscribe(
        [weak, awaited](const T& v) {
            if (!(v == awaited)) return;
            if (auto s = weak.lock()) s->deliver(true);
        },
        [weak] {
            if (auto s = weak.lock()) s->deliver(true);
        }));
    return detail::tokenFor(w);
}

// A publisher's values as a pull sequence: the subscription starts when the
// object is made, values are buffered without limit until taken, and the
// subscription ends when the object is destroyed. next() blocks the calling
// thread, so never call it on the main thread for a publisher that emits
// there.
template <class T>
class AsyncValues {
public:
    explicit AsyncValues(const platform::Publisher<T>& publisher) : buffer_(std::make_shared<Buffer>()) {
        std::weak_ptr<Buffer> weak = buffer_;
        subscription_ = publisher.subscribe(
            [weak](const T& v) {
                if (auto b = weak.lock()) b->push(v);
            },
            [weak] {
                if (auto b = weak.lock()) b->finish();
            });
    }
    AsyncValues(const AsyncValues&) = delete;
    AsyncValues& operator=(const AsyncValues&) = delete;

    // The next value, or none once the publisher finished and the buffer is
    // drained. Waits for it.
    std::optional<T> next() { return buffer_->take(std::nullopt); }
    // The same, giving up after `limit` of real time.
    std::optional<T> next(std::chrono::steady_clock::duration limit) { return buffer_->take(limit); }
    // A buffered value, without waiting.
    std::optional<T> tryNext() { return buffer_->take(std::chrono::steady_clock::duration::zero()); }
    bool isFinished() const { return buffer_->isFinished(); }

private:
    struct Buffer {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> values;
        bool finished = false;

        void push(const T& v) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                values.push_back(v);
            }
            changed.notify_all();
        }
        void finish() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                finished = true;
            }
            changed.notify_all();
        }
        bool isFinished() {
            std::lock_guard<std::mutex> lock(mutex);
            return finished && values.empty();
        }
        std::optional<T> take(std::optional<std::chrono::steady_clock::duration> limit) {
            std::unique_lock<std::mutex> lock(mutex);
            auto ready = [this] { return !values.empty() || finished; };
            if (limit) {
                changed.wait_for(lock, *limit, ready);
            } else {
                changed.wait(lock, ready);
            }
            if (values.empty()) return std::nullopt;
            T v = std::move(values.front());
            values.pop_front();
            return v;
        }
    };

    std::shared_ptr<Buffer> buffer_;
    platform::Cancellable subscription_;  // declared last: cancelled first
};

}  // namespace vidodidovar
