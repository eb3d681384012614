#pragma once
// An asynchronous mutual-exclusion lock: a waiter hands over a continuation
// instead of blocking its thread. Waiters are served in arrival order; the
// continuation of a waiter runs on the global queue once the lock is
// released to it, the first (uncontended) one runs at once on the caller's
// thread. There is no time-out: every holder must unlock on every path.

#include <deque>
#include <functional>
#include <mutex>

namespace velisto {

class AsyncLock {
public:
    void lock(std::function<void()> acquired);
    void unlock();
    bool locked() const;

private:
    mutable std::mutex m_mutex;
    bool m_locked = false;
    std::deque<std::function<void()>> m_waiters;
};

}  // namespace velisto
