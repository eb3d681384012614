#pragma once
// A recursive lock owned by the object whose state it guards, and the lock
// functions that run a closure under it. The same thread may nest them on one
// monitor; other threads wait.

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace vidodidovar {

class Monitor {
public:
    Monitor() = default;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Runs `closure` on the calling thread while holding `monitor`; returns its
// result.
template <class F>
std::invoke_result_t<F&> synced(Monitor& monitor, F&& closure) {
    std::lock_guard<Monitor> hold(monitor);
    return closure();
}
template <class F>
std::invoke_result_t<F&> syncedReturn(Monitor& monitor, F&& closure) {
    return synced(monitor, std::forward<F>(closure));
}
template <class F>
void synchronized(Monitor& monitor, F&& closure) {
    synced(monitor, std::forward<F>(closure));
}

// Assigns the value when there is one; leaves the target untouched otherwise.
template <class T, class U>
void assignIfPresent(T& target, const std::optional<U>& value) {
    if (value) target = *value;
}

}  // namespace vidodidovar
