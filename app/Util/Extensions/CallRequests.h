#pragma once
// Requests from outside that ask for a call or concern a message: a user
// activity carrying a start-call or send-message interaction, and "tel:" or
// "callto:" links opened with the program. Every number becomes an
// outgoing call of the default call type once the application is active,
// or after a little over two seconds of waiting in any case; a request
// without a usable number shows the call-failed alert on the window it came
// with. A request with a number shows a busy indicator on its window until
// the call is placed (five seconds at most).
//
// Threads: the operations are called on the main thread; the wait starts
// from the background queue, but every state check, every wait and the
// call itself run on the main queue. Nothing is returned; failures reach the
// log and the alert.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/QVAlertViewControllerProvider.h"
#include "framework/EventTracker/EventTrackerEvent.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "platform/AppState.h"
#include "uikit/WindowScene.h"

namespace app {

// The user-info key under which an activity carries its interaction
// (a framework::INInteraction).
inline constexpr const char* kUserActivityInteractionKey = "interaction";

// The window a request belongs to, as far as feedback needs it.
class CallRequestWindow {
public:
    virtual ~CallRequestWindow() = default;
    // Shows a modal activity indicator on the root, not animated; returns
    // its handle, none when there is no root or it cannot be shown.
    virtual std::optional<int> presentActivityIndicator() = 0;
    // Takes an indicator away, animated; nothing when it is gone already.
    virtual void dismissActivityIndicator(int handle) = 0;
    // Shows the alert on the root, animated; false when there is no root.
    virtual bool presentAlert(AlertModel alert) = 0;
    virtual std::string description() const = 0;
};

class CallRequests : public std::enable_shared_from_this<CallRequests> {
public:
    using Window = std::shared_ptr<CallRequestWindow>;

    struct Environment {
        std::function<platform::AppState()> applicationState;  // main thread
        std::function<void(std::function<void()>)> mainQueue;
        std::function<void(std::function<void()>)> background;
        std::function<void(double seconds, std::function<void()>)> mainAfter;
        // An outgoing call of the default type, number as both numbers.
        std::function<void(const std::string& number)> makeCall;
        std::function<void(framework::EventTrackerEvent)> track;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    static constexpr double kCheckInterval = 0.2;
    static constexpr double kActiveTimeout = 2.0;
    static constexpr double kIndicatorSeconds = 5.0;
    // Links taken from one hand-over (a start's command line, or what a
    // later start passes on), in order: each is a call with its own busy
    // indicator, so only the first few; the rest are refused with one log
    // line.
    static constexpr std::size_t kLinksPerHandOver = 3;

    explicit CallRequests(Environment environment);

    static std::optional<framework::INInteraction> interaction(const uikit::UserActivity& activity);

    void handleUserActivie(const uikit::UserActivity& userActivity, const Window& window);
    void openURLContexts(const std::vector<std::string>& openURLContexts, const Window& window);
    void handleCallToWithHandle(const std::optional<std::string>& handle, const Window& window);
    void ensureAppActive(double checkinterval, double timeout, std::function<void(bool)> completion);

private:
    qvlogging::Logger& log() const { return *env_.logger; }
    // Lines without numbers, names or texts of the user carry the
    // non-personal tag, so crash reports may take them.
    void logNonPersonal(qvlogging::LogLevel level, std::string text,
                        const qvlogging::LogSource& source = std::source_location::current()) const;
    Environment env_;
};

}  // namespace app
