#pragma once
// Opens something over the session bus within a bound: a cancellable that
// a timer of its own cancels at the bound. gio keeps one session-bus
// connection for the whole process, and a handshake cancelled by one opener
// fails it for every opener waiting on it; the timer's flag tells an
// opening ended by its own bound from one ended by another's, which is
// tried again within what is left of its own. Openings of the process take
// turns (two at once can deadlock in gio's type set-up); the wait for a
// turn counts against the bound. Only once gio is opened.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform {

struct BoundedBusOutcome {
    // The bound passed with the bus still silent.
    bool unanswered = false;
    std::string failure;
};

// `open` fills in its error when it returns nothing; what it returns is the
// caller's.
gpointer openWithinBound(std::chrono::milliseconds bound, const std::function<gpointer(GCancellable*, GError**)>& open,
                         BoundedBusOutcome& outcome);

}  // namespace platform
