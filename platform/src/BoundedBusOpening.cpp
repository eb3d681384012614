#include "platform/BoundedBusOpening.h"
#include "GErrorHolder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kRetryPause{10};

// Cancels the opening's cancellable once the bound has passed, on a thread
// of its own: those who wait for the opening may be pool threads, and with
// every pool thread in such a wait a timer queued on the pool would never
// run, so the opening would never end. Ends (and is joined) with the opening.
class BoundTimer {
public:
    BoundTimer(std::chrono::milliseconds bound, GCancellable* cancellable)
        : thread_([this, bound, cancellable] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, bound, [this] { return openingEnded_; })) return;
              passed_.store(true);
              g_cancellable_cancel(cancellable);
          }) {}
    BoundTimer(const BoundTimer&) = delete;
    BoundTimer& operator=(const BoundTimer&) = delete;
    ~BoundTimer() {
        {
            std::lock_guard lock(mutex_);
            openingEnded_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }

    bool passed() const { return passed_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool openingEnded_ = false;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

struct OwnedCancellable {
    GCancellable* cancellable = g_cancellable_new();
    OwnedCancellable() = default;
    OwnedCancellable(const OwnedCancellable&) = delete;
    OwnedCancellable& operator=(const OwnedCancellable&) = delete;
    ~OwnedCancellable() { g_object_unref(cancellable); }
};

// Openings take turns. The first ones of a process register gio's types as
// they go, and two at once can deadlock inside GLib: one thread registering
// the bus connection's type waits for the type lock that another holds while
// it sets up the keyring proxy's class, which waits for that very type (seen
// with the notification centre and the keychain opening at the start). Both
// would wait on gio's one session-bus handshake anyway; a turn is waited for
// within the opener's own bound.
//
// A mutex and a condition, not a timed mutex: this compiler's thread
// sanitizer does not see a timed mutex's clock-bound lock.
class OpeningTurns {
public:
    // False when no turn came before `deadline`.
    bool take(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!free_.wait_until(lock, deadline, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }
    void give() {
        {
            std::lock_guard lock(mutex_);
            taken_ = false;
        }
        free_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
};

OpeningTurns& openingTurns() {
    static auto* turns = new OpeningTurns;  // never destroyed: openers may outlive exit
    return *turns;
}

// A turn taken, given back when the opening ends.
struct HeldTurn {
    HeldTurn() = default;
    HeldTurn(const HeldTurn&) = delete;
    HeldTurn& operator=(const HeldTurn&) = delete;
    ~HeldTurn() { openingTurns().give(); }
};

}  // namespace

gpointer openWithinBound(std::chrono::milliseconds bound, const std::function<gpointer(GCancellable*, GError**)>& open,
                         BoundedBusOutcome& outcome) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    if (!openingTurns().take(deadline)) {
        outcome.unanswered = true;
        outcome.failure = "the session bus did not answer within " + std::to_string(bound.count()) +
                          " ms (another opening held it)";
        return nullptr;
    }
    const HeldTurn turn;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const OwnedCancellable own;
    const BoundTimer timer(std::max(left, std::chrono::milliseconds{0}), own.cancellable);
    for (;;) {
        GErrorHolder error;
        if (gpointer made = open(own.cancellable, &error.error)) return made;
        if (!g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            outcome.failure = error.message();
            return nullptr;
        }
        if (timer.passed()) {
            outcome.unanswered = true;
            outcome.failure = "the session bus did not answer within " + std::to_string(bound.count()) + " ms";
            return nullptr;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace platform
