#include "platform/BoundedBusOpening.h"
#include "GErrorHolder.h"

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

}  // namespace

gpointer openWithinBound(std::chrono::milliseconds bound, const std::function<gpointer(GCancellable*, GError**)>& open,
                         BoundedBusOutcome& outcome) {
    const OwnedCancellable own;
    const BoundTimer timer(bound, own.cancellable);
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
