/*
 * Runs queued tasks and an optional periodic tick on one thread, with exceptions from either
 * caught and reported. The state is shared between the owning object and the thread's lambda, so a
 * detached thread can still finish its loop after the owner is gone. One mutex guards the queue,
 * tick settings and stop flag, and it is released while a task, tick or handler runs, so that work
 * may call back in. Stopping refuses new work, drains what is queued, then joins.
 */
#include "platform/WorkerThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

#include "ThreadName.h"
#include "ThreadPool.h"
#include "platform/RuntimeLog.h"
#include "platform/SystemClock.h"

namespace platform {

struct WorkerThread::State : std::enable_shared_from_this<State> {
    std::string name;
    std::shared_ptr<Clock> clock;

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    bool stopping = false;
    std::thread::id id;

    Task tick;
    Clock::duration interval{};
    Clock::time_point nextTick{};
    std::optional<Clock::time_point> wakeArmedFor;  // fake clocks: the armed wake-up
    ErrorHandler onError;

    // Guards the join or detach of the thread. It is separate from `mutex`, which the worker still
    // needs in order to finish while another thread sits in join.
    std::mutex joinMutex;

    // Runs `task`, handing an escaping exception to the error handler.
    bool guarded(const Task& task) {
        std::string what;
        try {
            task();
            return true;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "non-standard exception";
        }
        // The handler is copied under the lock and called outside it, so it may post work or
        // replace itself without deadlock.
        ErrorHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handler = onError;
        }
        try {
            if (handler) {
                handler(what);
            } else {
                RuntimeLog::error("worker \"" + name + "\": work threw: " + what);
            }
        } catch (...) {
            RuntimeLog::error("worker \"" + name + "\": the error handler threw");
        }
        return false;
    }

    // Takes the mutex so the notification cannot slip between the loop's last check and its wait.
    void wake() {
        std::lock_guard<std::mutex> lock(mutex);
        cv.notify_all();
    }

    void run() {
        detail::nameThisThread(name);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Once stopping, only the queued work still runs: a tick that is
            // always due again would otherwise hold the stop for ever.
            const bool ticking = !stopping && tick && interval > Clock::duration::zero();
            if (ticking && clock->now() >= nextTick) {
                Task t = tick;
                // Counted from now, not from the missed due time, so late ticks are not made up:
                // with an interval of 10, a tick due at 100 but seen at 135 runs once and is next
                // due at 145.
                nextTick = clock->now() + interval;
                lock.unlock();
                guarded(t);
                // Destroys the captures while unlocked, since their destructors may call back into
                // the worker.
                t = nullptr;
                lock.lock();
                continue;
            }
            // Takes one task per turn, so a tick that falls due gets in before the next task.
            if (!tasks.empty()) {
                Task task = std::move(tasks.front());
                tasks.pop_front();
                lock.unlock();
                guarded(task);
                task = nullptr;
                lock.lock();
                continue;
            }
            // Reached only with an empty queue, which is why accepted work still runs after a
            // stop.
            if (stopping) break;
            if (!ticking) {
                cv.wait(lock);
            } else if (clock->followsSteadyClock()) {
                cv.wait_until(lock, nextTick);
            } else {
                if (wakeArmedFor != nextTick) {
                    wakeArmedFor = nextTick;
                    auto at = nextTick;
                    // A weak pointer keeps a pending wake-up from holding the state alive.
                    std::weak_ptr<State> weak = shared_from_this();
                    // The callback locks this mutex, so it would deadlock if callAt ran it at once
                    // on this thread.
                    lock.unlock();
                    clock->callAt(at, [weak] {
                        if (auto s = weak.lock()) s->wake();
                    });
                    lock.lock();
                    continue;  // the wake-up may have fired already
                }
                cv.wait(lock);
            }
        }
    }
};

WorkerThread::WorkerThread(std::string name, std::shared_ptr<Clock> clock) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->clock = clock ? std::move(clock) : SystemClock::shared();
    // Held until the id is stored: the worker blocks on its first lock, so no task can see an
    // unset id.
    std::lock_guard<std::mutex> lock(state_->mutex);
    thread_ = std::thread([s = state_] { s->run(); });
    state_->id = thread_.get_id();
}

WorkerThread::~WorkerThread() {
    stop();
    std::lock_guard<std::mutex> lock(state_->joinMutex);
    if (thread_.joinable()) thread_.detach();  // only when destroyed on the worker itself
}

bool WorkerThread::post(Task task) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) {
        RuntimeLog::warning("worker \"" + state_->name + "\" has stopped: work refused");
        return false;
    }
    state_->tasks.push_back(std::move(task));
    state_->cv.notify_all();
    return true;
}

// Runs inline on the worker itself, where waiting for the queue would never end. False means
// either refused or threw. Capturing `task` by reference works because the caller stays here until
// it has run.
bool WorkerThread::postAndWait(const Task& task) {
    if (isCurrent()) return state_->guarded(task);
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool ok = false;
    };
    auto done = std::make_shared<Done>();
    auto s = state_;
    const bool queued = post([s, done, &task] {
        const bool ok = s->guarded(task);
        std::lock_guard<std::mutex> lock(done->mutex);
        done->ok = ok;
        done->done = true;
        done->cv.notify_all();
    });
    if (!queued) return false;
    detail::BlockingScope blocking;
    std::unique_lock<std::mutex> lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    return done->ok;
}

bool WorkerThread::isCurrent() const { return std::this_thread::get_id() == threadId(); }

std::thread::id WorkerThread::threadId() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->id;
}

// An empty tick or an interval of zero or less turns ticking off. The first tick comes one
// interval from now.
void WorkerThread::setTick(Clock::duration interval, Task tick) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tick = std::move(tick);
    state_->interval = interval;
    state_->nextTick = state_->clock->now() + interval;
    state_->wakeArmedFor.reset();
    state_->cv.notify_all();
}

void WorkerThread::setErrorHandler(ErrorHandler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->onError = std::move(handler);
}

void WorkerThread::stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->cv.notify_all();
    }
    // The worker cannot join itself, so here the loop ends only after the current work returns and
    // the queue drains.
    if (isCurrent()) return;
    std::lock_guard<std::mutex> lock(state_->joinMutex);
    if (thread_.joinable()) thread_.join();
}

}  // namespace platform
