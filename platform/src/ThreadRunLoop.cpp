/*
 * Runs queued tasks one at a time, in order, on a thread of its own. That thread holds a strong
 * reference to the shared state, so the state outlives a loop destroyed by its own task. The
 * clock's callbacks hold weak ones and only queue their task, which then waits behind those
 * already there.
 */
#include "platform/ThreadRunLoop.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "ThreadName.h"
#include "platform/RuntimeLog.h"
#include "platform/SystemClock.h"

namespace platform {

struct ThreadRunLoop::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    bool stopping = false;
    std::shared_ptr<Clock> clock;
    std::thread thread;

    void push(Task task) {
        std::lock_guard<std::mutex> lock(mutex);
        // Also refuses what a task posts while the queue drains, so the drain comes to an end.
        if (stopping) {
            RuntimeLog::warning("main loop stopped: work dropped");
            return;
        }
        tasks.push_back(std::move(task));
        cv.notify_one();
    }

    void run(const std::string& name) {
        detail::nameThisThread(name);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return stopping || !tasks.empty(); });
            if (tasks.empty()) break;  // stopping, and everything queued has run
            Task task = std::move(tasks.front());
            tasks.pop_front();
            // Run unlocked, a task can post here or call isMainThread, which take the same
            // non-recursive mutex.
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                RuntimeLog::error(std::string("main-loop work threw: ") + e.what());
            } catch (...) {
                RuntimeLog::error("main-loop work threw a non-standard exception");
            }
            // Frees the captures before locking again: a destructor among them may post or destroy
            // the loop.
            task = nullptr;
            lock.lock();
        }
    }
};

ThreadRunLoop::ThreadRunLoop(std::shared_ptr<Clock> clock, std::string threadName) : state_(std::make_shared<State>()) {
    state_->clock = clock ? std::move(clock) : SystemClock::shared();
    // Holds the new thread at its first lock until the handle is assigned, so isMainThread is
    // right from the first task on.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->thread = std::thread([s = state_, threadName] { s->run(threadName); });
}

ThreadRunLoop::~ThreadRunLoop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->cv.notify_all();
    }
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // destroyed by its own work: the thread ends after it
    } else {
        // Blocks until every task queued before the stop has run.
        state_->thread.join();
    }
}

void ThreadRunLoop::post(Task task) {
    state_->push(std::move(task));
}

void ThreadRunLoop::postAt(Clock::time_point deadline, Task task) {
    // A strong reference would keep the state, and the clock it holds, alive until the deadline.
    std::weak_ptr<State> weak = state_;
    state_->clock->callAt(deadline, [weak, task = std::move(task)]() mutable {
        if (auto s = weak.lock()) s->push(std::move(task));
    });
}

Cancellable ThreadRunLoop::cancellablePostAt(Clock::time_point deadline, Task task) {
    std::weak_ptr<State> weak = state_;
    // Cancelling concerns the clock's call: once that has queued the task, nothing here takes it
    // out.
    return state_->clock->cancellableCallAt(deadline, [weak, task = std::move(task)]() mutable {
        if (auto s = weak.lock()) s->push(std::move(task));
    });
}

bool ThreadRunLoop::isMainThread() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->thread.get_id() == std::this_thread::get_id();
}

std::shared_ptr<Clock> ThreadRunLoop::clock() const { return state_->clock; }

}  // namespace platform
