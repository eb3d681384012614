/*
 * Queues work and runs it on whichever thread calls the run methods, with time taken from a fake
 * clock. Posted tasks go straight into one locked queue, while timed ones are handed to the clock,
 * whose callback does no more than push them onto that same queue. A due task therefore runs when
 * a run method next pops it, not inside the clock's callback. Tasks run with the lock released, so
 * a task may post more work or ask which thread is the main one.
 */
#include "platform/ManualRunLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/RuntimeLog.h"

namespace platform {

// Shared so that clock callbacks can hold it weakly: one that fires after the loop is gone finds
// no state and drops its task.
struct ManualRunLoop::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    std::thread::id mainThread = std::this_thread::get_id();

    void push(Task task) {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(std::move(task));
        cv.notify_all();
    }

    // Makes the calling thread the main thread even when the queue is empty. Before the first pop,
    // the main thread is the one that built the loop.
    bool popOne(Task& out) {
        std::lock_guard<std::mutex> lock(mutex);
        mainThread = std::this_thread::get_id();
        if (tasks.empty()) return false;
        out = std::move(tasks.front());
        tasks.pop_front();
        return true;
    }
};

namespace {

constexpr std::chrono::milliseconds kPredicateRecheck{10};

// An exception ends here in the log, so the tasks queued behind a throwing one still run and the
// throwing one still counts as run.
void runGuarded(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        RuntimeLog::error(std::string("main-queue work threw: ") + e.what());
    } catch (...) {
        RuntimeLog::error("main-queue work threw a non-standard exception");
    }
}

}  // namespace

ManualRunLoop::ManualRunLoop(std::shared_ptr<FakeClock> clock)
    : state_(std::make_shared<State>()), clock_(clock ? std::move(clock) : std::make_shared<FakeClock>()) {}

ManualRunLoop::~ManualRunLoop() = default;

void ManualRunLoop::post(Task task) { state_->push(std::move(task)); }

void ManualRunLoop::postAt(Clock::time_point deadline, Task task) {
    std::weak_ptr<State> weak = state_;
    clock_->callAt(deadline, [weak, task = std::move(task)]() mutable {
        if (auto s = weak.lock()) s->push(std::move(task));
    });
}

Cancellable ManualRunLoop::cancellablePostAt(Clock::time_point deadline, Task task) {
    std::weak_ptr<State> weak = state_;
    return clock_->cancellableCallAt(deadline, [weak, task = std::move(task)]() mutable {
        if (auto s = weak.lock()) s->push(std::move(task));
    });
}

bool ManualRunLoop::isMainThread() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->mainThread == std::this_thread::get_id();
}

std::shared_ptr<Clock> ManualRunLoop::clock() const { return clock_; }

// Tasks posted by a running task are taken in the same call, so work that keeps posting itself
// ends only at maxTasks.
std::size_t ManualRunLoop::runPending(std::size_t maxTasks) {
    std::size_t count = 0;
    Task task;
    while (count < maxTasks && state_->popOne(task)) {
        runGuarded(task);
        // Releases what the task captured now, not at the next pop.
        task = nullptr;
        ++count;
    }
    return count;
}

// Steps from deadline to deadline. From time 0 with deadlines 10 and 30, advancing by 20 sets the
// clock to 10, runs what came due, stops because 30 is past 20, then sets it to 20. The next
// deadline is asked afresh each round, so a task that runs at 10 and posts for 15 is served too.
std::size_t ManualRunLoop::advance(Clock::duration d) {
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    const auto target = clock_->now() + d;
    std::size_t count = runPending();
    for (;;) {
        auto next = clock_->nextDeadline();
        if (!next || *next > target) break;
        clock_->set(*next);
        count += runPending();
    }
    clock_->set(target);
    count += runPending();
    return count;
}

// The fake clock is not moved here, and steps count tasks run, not waits. The predicate is asked
// before the step limit, so a condition met by the last allowed task still gives true.
bool ManualRunLoop::runUntil(const std::function<bool()>& predicate, std::size_t maxSteps,
                             std::chrono::milliseconds realTimeLimit) {
    const auto giveUp = std::chrono::steady_clock::now() + realTimeLimit;
    std::size_t steps = 0;
    Task task;
    while (!predicate()) {
        if (steps >= maxSteps) return false;
        if (state_->popOne(task)) {
            runGuarded(task);
            task = nullptr;
            ++steps;
            continue;
        }
        // The wait is cut into short slices and the predicate asked again after
        // each: a condition another thread changes without posting to this loop
        // (a server's log, an atomic flag) ends the wait within a slice instead
        // of at the next post or at the limit.
        const auto now = std::chrono::steady_clock::now();
        // Reached only with an empty queue, so the real-time limit does not cut off tasks already
        // waiting.
        if (now >= giveUp) return predicate();
        const auto sliceEnd = std::min(giveUp, now + kPredicateRecheck);
        std::unique_lock<std::mutex> lock(state_->mutex);
        // Checking the queue under the lock catches a task pushed between the failed pop and this
        // wait, whose notification would otherwise be missed.
        state_->cv.wait_until(lock, sliceEnd, [&] { return !state_->tasks.empty(); });
    }
    return true;
}

std::size_t ManualRunLoop::pendingCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->tasks.size();
}

}  // namespace platform
