#pragma once
// RAII subscription token: destroying it (or calling cancel()) ends what it
// stands for. Movable, not copyable; keep several in a std::vector.

#include <functional>
#include <utility>
#include <vector>

namespace platform {

class Cancellable {
public:
    Cancellable() noexcept = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}

    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    // Idempotent. One token must not be cancelled from two threads at once
    // (like any object); the subscription behind it is thread-safe.
    void cancel() {
        if (auto f = std::exchange(onCancel_, nullptr)) f();
    }
    bool isActive() const noexcept { return static_cast<bool>(onCancel_); }

    // AnyCancellable-style storage: token.storeIn(bag).
    void storeIn(std::vector<Cancellable>& bag) && { bag.push_back(std::move(*this)); }

private:
    std::function<void()> onCancel_;
};

}  // namespace platform
