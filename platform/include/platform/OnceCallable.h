#pragma once
// Invokes a stored callable at most once, thread-safely. The callable is
// taken out before it runs, so a call made from inside it finds nothing; a
// concurrent second caller waits until the first invocation has returned and
// then finds nothing.

#include <functional>
#include <mutex>
#include <utility>

namespace platform {

template <class... Args>
class OnceCallable {
public:
    OnceCallable() = default;
    explicit OnceCallable(std::function<void(Args...)> fn) : fn_(std::move(fn)) {}
    OnceCallable(const OnceCallable&) = delete;
    OnceCallable& operator=(const OnceCallable&) = delete;

    // Returns true when this call invoked the callable.
    bool call(Args... args) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto fn = std::exchange(fn_, nullptr);
        if (!fn) return false;
        fn(std::forward<Args>(args)...);
        return true;
    }
    bool operator()(Args... args) { return call(std::forward<Args>(args)...); }

    bool isSpent() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return !fn_;
    }

private:
    mutable std::recursive_mutex mutex_;
    std::function<void(Args...)> fn_;
};

}  // namespace platform
