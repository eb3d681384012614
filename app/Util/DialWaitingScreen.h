#pragma once
// The waiting screen of the dial requests: put up from the requesting
// screen while a call request runs, and taken down on the request's first
// outcome (the call placed or refused, the system dialler asked, an alert
// shown) or after 14 s at the latest, whichever comes first.
//
// Threads: show runs on the main queue; dismiss may be called from any
// thread and takes the screen down on the main queue. The presenting screen
// is never dereferenced here, only handed to the presentation hook.

#include <cstdint>
#include <functional>
#include <memory>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/OutgoingCallManager.h"

namespace uikit {
class ViewController;
}

namespace app {

// Held by a shared pointer: queued work keeps it alive.
class DialWaitingScreen : public std::enable_shared_from_this<DialWaitingScreen> {
public:
    static constexpr double kSafetySeconds = 14.0;

    struct Environment {
        // Presents a new waiting screen from `from`, not animated; returns
        // what dismisses that screen (animated) if it still exists.
        std::function<std::function<void()>(uikit::ViewController& from)> present;
        // A one-shot timer on the main queue.
        std::function<void(double seconds, std::function<void()>)> after;
        std::function<void(std::function<void()>)> mainQueue;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    explicit DialWaitingScreen(Environment environment);

    // Main queue. Replaces a screen still shown.
    void show(uikit::ViewController& from);
    // Any thread: takes the current screen down, if any.
    void dismiss();
    // Main queue.
    bool isShown() const { return static_cast<bool>(current_); }

    // Has every outcome of the outgoing calls take the screen down: a
    // placed or failed SIP call, a REST CTI request, the system dialler, an alert.
    void watch(OutgoingCallManager::Environment& outgoing);

private:
    Environment env_;
    std::function<void()> current_;  // main queue
    std::uint64_t generation_ = 0;   // main queue: which screen current_ takes down
};

}  // namespace app
