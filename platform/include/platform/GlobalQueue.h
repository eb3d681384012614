#pragma once
// The process-wide concurrent queue: a thread pool sized to the CPUs the
// process may run on (at least 2 threads) that lives until the process ends.
// Every DispatchQueue runs its items on it. Barriers on the global queue are
// ordinary items, and sync on it runs the closure on the caller's thread at
// once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/DispatchQueue.h"

namespace platform {

class GlobalQueue {
public:
    static void async(std::function<void()> work);
    static void asyncAfter(Clock::duration delay, std::function<void()> work);
    static Cancellable cancellableAsyncAfter(Clock::duration delay, std::function<void()> work);

    // A DispatchQueue handle on the pool, for code that takes a queue.
    static const DispatchQueue& queue();

    static std::size_t threadCount();
    // For tests: the most threads the pool may ever run, stand-ins for
    // blocked threads included; 0 restores the default (256). Called before
    // the pool's first use, it also caps the threads it starts with.
    static void setThreadLimit(std::size_t limit);
    // For tests: how long a pool thread waits for work before it ends
    // (normally 15 s); the next job starts a thread again.
    static void setIdleRetirement(std::chrono::milliseconds idle);
    // True on a pool thread.
    static bool isPoolThread();

    // The clock of delayed work on the global queue and the default clock of
    // queues created later. For tests; nullptr restores the system clock.
    static void setClock(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> clock();
};

}  // namespace platform
