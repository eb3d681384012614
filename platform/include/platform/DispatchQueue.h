#pragma once
// Named serial or concurrent work queues on the process-wide thread pool.
//
// DispatchQueue is a handle: copies refer to the same queue, and queued work
// keeps the queue alive until it has run.
//
// - Serial: one item at a time, in submission order.
// - Concurrent: items start in submission order and may run in parallel; a
//   barrier item waits for everything submitted before it, runs alone, and
//   holds back everything submitted after it until it is done. On a serial
//   queue a barrier is an ordinary item.
// - sync/syncBarrier run the closure on the calling thread once its turn has
//   come and return its result (an exception thrown by the closure reaches
//   the caller). A sync call made from inside an item of the same queue (also
//   through other queues' sync calls on this thread) would wait for itself:
//   it is detected and the closure runs inline at once instead. A barrier
//   requested that way on a concurrent queue cannot run alone; it runs inline
//   and a warning is logged.
// - An exception escaping an async item is caught and logged as an error;
//   the queue goes on.
// - Delays are measured on the queue's clock (by default the global queue's
//   clock at creation, normally the system clock).

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Clock.h"

namespace platform {

namespace detail {
class QueueCore;
}

class DispatchQueue {
public:
    enum class Kind { serial, concurrent };

    explicit DispatchQueue(std::string label, Kind kind = Kind::serial, std::shared_ptr<Clock> clock = nullptr);

    const std::string& label() const;
    Kind kind() const;
    std::shared_ptr<Clock> clock() const;

    void async(std::function<void()> work) const;
    void asyncBarrier(std::function<void()> work) const;
    // A zero or negative delay means "as soon as possible", still queued.
    void asyncAfter(Clock::duration delay, std::function<void()> work) const;
    // The same; the token withdraws the work until it is due, so a time-out
    // whose work finished first wakes no thread (Clock::cancellableCallAt).
    Cancellable cancellableAsyncAfter(Clock::duration delay, std::function<void()> work) const;

    template <class F>
    std::invoke_result_t<F&> sync(F&& f) const {
        return syncWith(std::forward<F>(f), false);
    }
    template <class F>
    std::invoke_result_t<F&> syncBarrier(F&& f) const {
        return syncWith(std::forward<F>(f), true);
    }

    // True while the calling thread runs an item of this queue.
    bool isCurrent() const;

    bool operator==(const DispatchQueue& other) const { return core_ == other.core_; }

private:
    friend class GlobalQueue;
    explicit DispatchQueue(std::shared_ptr<detail::QueueCore> core) : core_(std::move(core)) {}

    template <class F>
    std::invoke_result_t<F&> syncWith(F&& f, bool barrier) const {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            runSync([&] { f(); }, barrier);
        } else {
            std::optional<R> result;
            runSync([&] { result.emplace(f()); }, barrier);
            return std::move(*result);
        }
    }
    // Runs `work` on the calling thread when its turn has come; rethrows.
    void runSync(const std::function<void()>& work, bool barrier) const;

    std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace platform
