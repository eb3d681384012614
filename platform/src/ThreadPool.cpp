#include "ThreadPool.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "ThreadName.h"
#include "platform/RuntimeLog.h"

namespace platform::detail {
namespace {
thread_local bool tlsPoolThread = false;
constexpr std::size_t kMaxThreads = 256;
}  // namespace

ThreadPool::ThreadPool(std::size_t base) : base_(base) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < base; ++i) spawnLocked();
}

void ThreadPool::spawnLocked() {
    ++live_;
    std::thread([this] { run(); }).detach();
}

void ThreadPool::submit(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
}

bool ThreadPool::isPoolThread() { return tlsPoolThread; }

void ThreadPool::enterBlocking() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++blocked_;
    if (live_ - blocked_ < base_) {
        if (live_ < kMaxThreads) {
            spawnLocked();
        } else {
            RuntimeLog::warning("global queue: every thread is blocked and the thread limit is reached");
        }
    }
}

void ThreadPool::exitBlocking() {
    std::lock_guard<std::mutex> lock(mutex_);
    --blocked_;
    cv_.notify_one();  // a stand-in may retire now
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
        cv_.wait(lock, [&] { return !jobs_.empty() || live_ - blocked_ > base_; });
        if (jobs_.empty()) continue;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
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

ThreadPool& globalPool() {
    static auto* pool = new ThreadPool(std::max<std::size_t>(2, std::thread::hardware_concurrency()));
    return *pool;
}

BlockingScope::BlockingScope() : active_(ThreadPool::isPoolThread()) {
    if (active_) globalPool().enterBlocking();
}

BlockingScope::~BlockingScope() {
    if (active_) globalPool().exitBlocking();
}

}  // namespace platform::detail
