#include "VelistoRestConnector/AsyncLock.h"

#include "platform/GlobalQueue.h"

namespace velisto {

void AsyncLock::lock(std::function<void()> acquired) {
    {
        std::lock_guard guard(m_mutex);
        if (m_locked) {
            m_waiters.push_back(std::move(acquired));
            return;
        }
        m_locked = true;
    }
    acquired();
}

void AsyncLock::unlock() {
    std::function<void()> next;
    {
        std::lock_guard guard(m_mutex);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // Ownership passes straight to the next waiter; the flag stays set.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    platform::GlobalQueue::async(std::move(next));
}

bool AsyncLock::locked() const {
    std::lock_guard guard(m_mutex);
    return m_locked;
}

}  // namespace velisto
