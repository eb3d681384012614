#include "ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "ThreadName.h"
#include "platform/FreedMemory.h"
#include "platform/RuntimeLog.h"

namespace platform::detail {
namespace {
thread_local bool tlsPoolThread = false;
constexpr std::size_t kMaxThreads = 256;
// Lowered by tests to show that no work depends on the pool's stand-ins.
std::atomic<std::size_t> threadLimit{kMaxThreads};
// How long queued work may wait while every thread is busy and none takes a
// job before the pool assumes its threads are stuck in waits it cannot see.
constexpr std::chrono::milliseconds kStallLimit{100};
// Stand-ins the watch may add beyond the base threads: enough to get past
// waits, few enough that a queue of long jobs does not swamp the cores.
constexpr std::size_t kMaxStallStandIns = 16;
// Long enough that a thread busy every few seconds stays; at rest the
// program's timers keep one or two threads, the rest end.
std::atomic<std::chrono::milliseconds::rep> idleRetirementMs{15000};
}  // namespace

ThreadPool::ThreadPool(std::size_t base) : base_(base) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < base; ++i) spawnLocked();
    std::thread([this] { watch(); }).detach();
}

void ThreadPool::spawnLocked() {
    ++live_;
    std::thread([this] { run(); }).detach();
}

void ThreadPool::wakeLastIdlerLocked() {
    Idler* idler = idlers_.back();
    idlers_.pop_back();
    idler->woken = true;
    idler->cv.notify_one();
}

void ThreadPool::submit(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!idlers_.empty()) {
        wakeLastIdlerLocked();
        return;
    }
    // Threads that retired at rest come back while fewer than the base run.
    if (live_ - blocked_ < base_ && live_ < threadLimit.load()) spawnLocked();
    watchCv_.notify_one();
}

bool ThreadPool::isPoolThread() { return tlsPoolThread; }

void ThreadPool::enterBlocking() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++blocked_;
    if (live_ - blocked_ < base_) {
        if (live_ < threadLimit.load()) {
            spawnLocked();
        } else {
            RuntimeLog::warning("global queue: every thread is blocked and the thread limit is reached");
        }
    }
}

void ThreadPool::exitBlocking() {
    std::lock_guard<std::mutex> lock(mutex_);
    --blocked_;
    if (!idlers_.empty()) wakeLastIdlerLocked();  // a stand-in may retire now
}

void ThreadPool::run() {
    tlsPoolThread = true;
    nameThisThread("calvoria-pool");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (jobs_.empty() && live_ - blocked_ > base_) {
            --live_;  // a stand-in that is no longer needed
            return;
        }
        if (jobs_.empty()) {
            Idler idler;
            idlers_.push_back(&idler);
            const std::chrono::milliseconds idle{idleRetirementMs.load()};
            if (!idler.cv.wait_for(lock, idle, [&] { return idler.woken; })) {
                idlers_.erase(std::find(idlers_.begin(), idlers_.end(), &idler));
                if (jobs_.empty()) {
                    --live_;
                    trimDue_ = true;
                    watchCv_.notify_one();
                    return;
                }
            }
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++taken_;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            RuntimeLog::error(std::string("global-queue work threw: ") + e.what());
        } catch (...) {
            RuntimeLog::error("global-queue work threw a non-standard exception");
        }
        job = nullptr;
        lock.lock();
    }
}

// A pool task that waits on a future filled by other pool work would, with
// every thread in such a wait, hold that work back for ever (on a two-core
// machine two waits suffice). The watch sleeps until work is queued with no
// thread free, and starts a stand-in when no job was taken for the limit.
void ThreadPool::watch() {
    nameThisThread("calvoria-watch");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        watchCv_.wait(lock, [&] { return (!jobs_.empty() && idlers_.empty()) || trimDue_; });
        if (trimDue_ && (jobs_.empty() || !idlers_.empty())) {
            trimDue_ = false;
            // A thread hands its freed-memory cache back to the heap only as
            // it ends, just after it left the pool.
            watchCv_.wait_for(lock, kStallLimit, [] { return false; });
            lock.unlock();
            returnMemoryFreedByALargeLoad();
            lock.lock();
            continue;
        }
        const auto taken = taken_;
        if (watchCv_.wait_for(lock, kStallLimit,
                              [&] { return jobs_.empty() || !idlers_.empty() || taken_ != taken; }))
            continue;
        if (live_ < threadLimit.load() && live_ - blocked_ < base_ + kMaxStallStandIns) {
            spawnLocked();
        } else {
            // Wait for a job to be taken before looking again.
            watchCv_.wait_for(lock, kStallLimit, [&] { return taken_ != taken; });
        }
    }
}

namespace {

// The CPUs this process may run on: a process confined to a few CPUs (a
// container, taskset) gains nothing from a thread for every CPU of the
// machine, and each idle thread keeps a stack and, once it has worked, a
// heap arena. The watch above keeps a small pool from starving.
std::size_t usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

ThreadPool& globalPool() {
    static auto* pool = new ThreadPool(std::min(threadLimit.load(), std::max<std::size_t>(2, usableCpus())));
    return *pool;
}

void setPoolIdleRetirement(std::chrono::milliseconds idle) {
    idleRetirementMs.store(idle.count());
    globalPool().wakeIdlers();  // those waiting now wait the new time
}

void ThreadPool::wakeIdlers() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!idlers_.empty()) wakeLastIdlerLocked();
}

void setPoolThreadLimit(std::size_t limit) { threadLimit.store(limit == 0 ? kMaxThreads : std::min(limit, kMaxThreads)); }

BlockingScope::BlockingScope() : active_(ThreadPool::isPoolThread()) {
    if (active_) globalPool().enterBlocking();
}

BlockingScope::~BlockingScope() {
    if (active_) globalPool().exitBlocking();
}

}  // namespace platform::detail
