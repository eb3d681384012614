#pragma once
// The pool of threads behind the global queue (internal).
//
// It keeps `base` threads. A pool thread that blocks in a runtime wait (a
// sync call waiting for its turn, a group wait, a wait for the worker
// thread) says so through BlockingScope; the pool then starts a stand-in
// thread so that the work the waiter depends on can still run. Waits that do
// not say so (a future or condition variable of a library) are caught by a
// watch: when queued work has found no free thread for a while, the pool
// starts a stand-in too. Stand-ins retire once they find no work while the
// pool has enough free threads.
// Work goes to the thread that became free last, so that at rest a few
// threads take the occasional job and the others stay idle: a thread idle
// for the retirement time ends (its stack and freed-memory caches go back),
// and a later job starts one again while fewer than `base` run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::detail {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t base);
    void submit(std::function<void()> job);
    std::size_t size() const { return base_; }
    static bool isPoolThread();

    // Every free thread looks again (after a change of the retirement time).
    void wakeIdlers();

    void enterBlocking();
    void exitBlocking();

private:
    void spawnLocked();
    void run();
    void watch();

    // A thread waiting for work; `woken` tells it to look again.
    struct Idler {
        std::condition_variable cv;
        bool woken = false;
    };
    void wakeLastIdlerLocked();

    std::mutex mutex_;
    std::vector<Idler*> idlers_;  // the free threads, the last freed at the back
    std::deque<std::function<void()>> jobs_;
    const std::size_t base_;
    std::size_t live_ = 0;     // threads alive
    std::size_t blocked_ = 0;  // pool threads inside a BlockingScope
    std::size_t taken_ = 0;    // jobs taken so far, to tell a stalled queue from a busy one
    bool trimDue_ = false;     // a thread retired: give the memory it freed back
    std::condition_variable watchCv_;
};

// The process-wide pool; lives until the process ends.
ThreadPool& globalPool();
// The most threads the pool may run, stand-ins included (0: the default of
// 256); set before the pool's first use, it also caps the base threads.
void setPoolThreadLimit(std::size_t limit);
// How long a pool thread waits for work before it ends (tests shorten it).
void setPoolIdleRetirement(std::chrono::milliseconds idle);

// Marks a wait of the calling thread; does nothing off the pool.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool active_;
};

}  // namespace platform::detail
