#pragma once
// Cross-thread waiting for tests: a counter that can be awaited with a
// generous real-time limit (no sleeping).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::testing {

class Counter {
public:
    void add(int n = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ += n;
        cv_.notify_all();
    }
    int value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    // True when the count reached `n` within `limit`.
    bool waitFor(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    int count_ = 0;
};

}  // namespace platform::testing
