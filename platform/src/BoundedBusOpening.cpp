#include "platform/BoundedBusOpening.h"
#include "GErrorHolder.h"

#include <atomic>
#include <memory>
#include <thread>

#include "platform/GlobalQueue.h"

namespace platform {

namespace {

// Between tries after another opener's cancel: gio hands the failed
// connection's error to whoever asks while that opener still holds it.
constexpr std::chrono::milliseconds kRetryPause{10};

struct Bound {
    GCancellable* cancellable = g_cancellable_new();
    std::atomic<bool> passed{false};
    ~Bound() { g_object_unref(cancellable); }
};

}  // namespace

gpointer openWithinBound(std::chrono::milliseconds bound, const std::function<gpointer(GCancellable*, GError**)>& open,
                         BoundedBusOutcome& outcome) {
    auto own = std::make_shared<Bound>();
    // The flag is set before the cancel, so a cancelled opening that finds
    // it unset was cancelled by someone else.
    GlobalQueue::asyncAfter(bound, [own] {
        own->passed.store(true);
        g_cancellable_cancel(own->cancellable);
    });
    for (;;) {
        GErrorHolder error;
        if (gpointer made = open(own->cancellable, &error.error)) return made;
        if (!g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            outcome.failure = error.message();
            return nullptr;
        }
        if (own->passed.load()) {
            outcome.unanswered = true;
            outcome.failure = "the session bus did not answer within " + std::to_string(bound.count()) + " ms";
            return nullptr;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace platform
