/*
 * Counts pieces of running work and lets callers wait for the count to reach zero or have work
 * submitted then. Copies of a group share one State, whose mutex guards the count and the pending
 * notifications.
 */
#include "platform/DispatchGroup.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "ThreadPool.h"
#include "platform/MainQueue.h"
#include "platform/RuntimeLog.h"

namespace platform {

struct DispatchGroup::State {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    int count = 0;
    std::vector<std::function<void()>> notifications;  // each submits its work

    void addNotification(std::function<void()> submit) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Checked under the same lock as leave(), so a notification is either stored before
            // the last leave or submitted at once.
            if (count > 0) {
                notifications.push_back(std::move(submit));
                return;
            }
        }
        submit();
    }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count == 0) {
            RuntimeLog::error("DispatchGroup::leave() without a matching enter(): ignored");
            return;
        }
        if (--state_->count > 0) return;
        // Swapping the list out makes each notification fire once, even if the group is used
        // again.
        due.swap(state_->notifications);
        state_->cv.notify_all();
    }
    // Run after the lock is released, so that a submitted function may use the group without
    // deadlock.
    for (auto& submit : due) submit();
}

void DispatchGroup::notify(const DispatchQueue& queue, std::function<void()> work) {
    state_->addNotification([queue, work = std::move(work)]() mutable { queue.async(std::move(work)); });
}

void DispatchGroup::notifyMain(std::function<void()> work) {
    state_->addNotification([work = std::move(work)]() mutable { MainQueue::async(std::move(work)); });
}

void DispatchGroup::async(const DispatchQueue& queue, std::function<void()> work) {
    // Entered before queueing; otherwise a wait() right after this call could see zero and return
    // early.
    enter();
    queue.async([group = *this, work = std::move(work)]() mutable {
        struct Leave {
            DispatchGroup& g;
            // The destructor leaves the group even when the work throws. The captured copy keeps
            // the State alive until then.
            ~Leave() { g.leave(); }
        } leave{group};
        work();
    });
}

bool DispatchGroup::wait(std::chrono::steady_clock::duration timeout) const {
    detail::BlockingScope blocking;
    std::unique_lock<std::mutex> lock(state_->mutex);
    // False means that the time ran out with work still pending.
    return state_->cv.wait_for(lock, timeout, [&] { return state_->count == 0; });
}

void DispatchGroup::wait() const {
    detail::BlockingScope blocking;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->count == 0; });
}

int DispatchGroup::pendingCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->count;
}

}  // namespace platform
