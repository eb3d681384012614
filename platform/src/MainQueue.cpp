/*
 * Hands work from any thread to the installed main loop, or keeps it until one is installed. One
 * process-wide state under a single mutex holds the loop and the waiting work. After an uninstall,
 * new work waits again for the next install.
 */
#include "platform/MainQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/SystemClock.h"

namespace platform {
namespace {

struct Early {
    // Empty means post without a time; a zero delay still goes through `postAt`.
    std::optional<Clock::duration> delay;
    std::function<void()> work;
};

struct MainQueueState {
    std::mutex mutex;
    std::shared_ptr<MainLoop> loop;
    std::vector<Early> early;  // submitted before any loop was installed
};

// Lives until the process ends: work may be submitted during exit.
MainQueueState& mainQueueState() {
    static auto* s = new MainQueueState();
    return *s;
}

// Called with the queue's mutex held.
void submit(MainLoop& loop, std::optional<Clock::duration> delay, std::function<void()> work) {
    if (!delay) {
        loop.post(std::move(work));
        return;
    }
    // The delay counts from this moment, not from when the work was queued: 5 s asked for 3 s
    // before the install falls due 8 s after the request. A negative delay counts as zero.
    auto d = *delay < Clock::duration::zero() ? Clock::duration::zero() : *delay;
    loop.postAt(loop.clock()->now() + d, std::move(work));
}

}  // namespace

// Submissions hand work to the loop under the lock, so that work queued
// before an install keeps its place ahead of work that follows it.
void MainQueue::install(std::shared_ptr<MainLoop> loop) {
    std::lock_guard<std::mutex> lock(mainQueueState().mutex);
    mainQueueState().loop = std::move(loop);
    // Installing null leaves the early work queued for a later loop.
    if (!mainQueueState().loop) return;
    for (auto& e : mainQueueState().early) submit(*mainQueueState().loop, e.delay, std::move(e.work));
    // The functions were moved out above, so the entries must go before another install walks the
    // list.
    mainQueueState().early.clear();
}

void MainQueue::uninstall() {
    // Declared before the lock so that it is destroyed after it: if this is the last reference,
    // the loop's teardown may call back into the queue, and the mutex is not recursive.
    std::shared_ptr<MainLoop> old;  // released after the lock
    std::lock_guard<std::mutex> lock(mainQueueState().mutex);
    old = std::move(mainQueueState().loop);
}

std::shared_ptr<MainLoop> MainQueue::loop() {
    std::lock_guard<std::mutex> lock(mainQueueState().mutex);
    // The copy keeps the loop alive for the caller even if it is uninstalled meanwhile.
    return mainQueueState().loop;
}

void MainQueue::async(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mainQueueState().mutex);
    if (mainQueueState().loop) {
        submit(*mainQueueState().loop, std::nullopt, std::move(work));
    } else {
        mainQueueState().early.push_back({std::nullopt, std::move(work)});
    }
}

void MainQueue::asyncAfter(Clock::duration delay, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mainQueueState().mutex);
    if (mainQueueState().loop) {
        submit(*mainQueueState().loop, delay, std::move(work));
    } else {
        mainQueueState().early.push_back({delay, std::move(work)});
    }
}

Cancellable MainQueue::cancellableAsyncAfter(Clock::duration delay, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mainQueueState().mutex);
    if (mainQueueState().loop) {
        auto& loop = *mainQueueState().loop;
        const auto d = delay < Clock::duration::zero() ? Clock::duration::zero() : delay;
        return loop.cancellablePostAt(loop.clock()->now() + d, std::move(work));
    }
    // Kept for the first loop: cancelling leaves it queued, not run.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The wrapper and the returned handle share the flag, so either may outlive the other. It is
    // read when the work comes up to run, so cancelling still works after an install has passed
    // the wrapper to the loop, but not once the work has begun.
    mainQueueState().early.push_back({delay, [cancelled, work = std::move(work)] {
                                          if (!cancelled->load()) work();
                                      }});
    return Cancellable([cancelled] { cancelled->store(true); });
}

bool MainQueue::isMainThread() {
    auto l = loop();
    // False on every thread while no loop is installed.
    return l && l->isMainThread();
}

std::shared_ptr<Clock> MainQueue::clock() {
    auto l = loop();
    if (l) return l->clock();
    // Lets callers read the time before an install; delays of early work are still measured on the
    // installed loop's own clock.
    return SystemClock::shared();
}

}  // namespace platform
