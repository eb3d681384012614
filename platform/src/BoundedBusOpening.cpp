#include "platform/BoundedBusOpening.h"
#include "GErrorHolder.h"
#include "OpeningBound.h"

#include <thread>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kRetryPause{10};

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
    const OpeningBound timer(bound, own.cancellable);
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
