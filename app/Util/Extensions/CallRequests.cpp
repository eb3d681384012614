/*
 * Turns user activities and opened links into outgoing calls. `handleUserActivie` and
 * `openURLContexts` each reduce their input to an optional number and hand it to
 * `handleCallToWithHandle`. Without a number the path ends in an alert; with one it goes to the
 * background queue, through `ensureAppActive` back to the main queue, and there to `makeCall`. The
 * queued closures hold the object through `shared_from_this()`, so it must already be owned by a
 * `shared_ptr` when a request arrives.
 */
#include "app/Util/Extensions/CallRequests.h"

#include <algorithm>

#include "app/Util/CallHandle.h"
#include "framework/IntentHandling/SendMessageIntentHandler.h"
#include "framework/L10n/L10n.h"

namespace app {

CallRequests::CallRequests(Environment environment) : env_(std::move(environment)) {}

// The default for `source` is evaluated where the method is called, so a log line names the
// calling function and not this helper.
void CallRequests::logNonPersonal(qvlogging::LogLevel level, std::string text,
                                  const qvlogging::LogSource& source) const {
    env_.logger->log(level, std::move(text), source, qvlogging::UserInfo::tagged(qvlogging::nonPersonalLogTag));
}

std::optional<framework::INInteraction> CallRequests::interaction(const uikit::UserActivity& activity) {
    auto found = activity.userInfo.find(kUserActivityInteractionKey);
    if (found == activity.userInfo.end()) return std::nullopt;
    // The pointer form of `any_cast` yields null on a type mismatch instead of throwing, so a
    // foreign value under the key counts as no interaction.
    if (const auto* value = std::any_cast<framework::INInteraction>(&found->second)) return *value;
    return std::nullopt;
}

void CallRequests::handleUserActivie(const uikit::UserActivity& userActivity, const Window& window) {
    logNonPersonal(qvlogging::LogLevel::info, "Try to Handle UserActivity from window: " +
                                                  (window ? window->description() : std::string("nil")) + " type " +
                                                  userActivity.activityType);
    const auto carried = interaction(userActivity);
    if (!carried) return;
    // The intent holds one alternative at a time, so at most one of the two branches acts. A
    // start-call intent without a usable handle still goes on, because the empty optional is what
    // brings up the alert.
    if (std::holds_alternative<framework::StartCallIntent>(carried->intent)) {
        env_.track(framework::EventTrackerEvent::startCallIntent);
        handleCallToWithHandle(app::startCallHandle(carried, log()), window);
    }
    if (const auto* message = std::get_if<framework::SendMessageIntent>(&carried->intent)) {
        // Recipients and text are the user's own words: the log names sizes only.
        std::size_t characters = 0;
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). "é" is C3 A9: C3 & C0
        // is C0 and counts, A9 & C0 is 80 and does not, giving 1.
        if (message->content)
            for (unsigned char c : *message->content) characters += (c & 0xC0) != 0x80;
        logNonPersonal(qvlogging::LogLevel::info, "Intent: " + framework::SendMessageIntentHandler::describe(*message));
        const std::string recipients = message->recipients
                                           ? std::to_string(message->recipients->size()) + " recipients"
                                           : std::string("no recipients");
        const std::string content =
            message->content ? std::to_string(characters) + " characters" : std::string("no content");
        logNonPersonal(qvlogging::LogLevel::info, "Intent: " + recipients + " " + content);
    }
}

void CallRequests::openURLContexts(const std::vector<std::string>& openURLContexts, const Window& window) {
    // Five links give `taken` = 3 and a warning that 2 are refused; an empty list logs only
    // "done".
    const std::size_t taken = std::min(openURLContexts.size(), kLinksPerHandOver);
    if (taken < openURLContexts.size()) {
        logNonPersonal(qvlogging::LogLevel::warning,
                       std::to_string(openURLContexts.size()) + " call links at once: the first " +
                           std::to_string(taken) + " taken, " + std::to_string(openURLContexts.size() - taken) +
                           " refused");
    }
    for (std::size_t i = 0; i < taken; ++i) {
        log().info("URL " + loggableURLText(openURLContexts[i]));
        handleCallToWithHandle(callHandle(openURLContexts[i], true), window);
    }
    logNonPersonal(qvlogging::LogLevel::info, "done");
}

void CallRequests::handleCallToWithHandle(const std::optional<std::string>& handle, const Window& window) {
    if (!handle) {
        logNonPersonal(qvlogging::LogLevel::info, "Calling Failed");
        AlertModel alert;
        alert.title = framework::L10n::callFailed();
        alert.message = framework::L10n::callFailedMessage();
        alert.actions.push_back({framework::L10n::ok(), AlertAction::Style::cancel, nullptr});
        env_.mainQueue([window, alert = std::move(alert)]() mutable {
            if (window) window->presentAlert(std::move(alert));
        });
        return;
    }
    // Copied because `handle` is a reference that the queued closures may outlive.
    const std::string number = *handle;
    log().info("Initiate Call to " + number);
    auto self = shared_from_this();
    // The busy indicator covers the wait for an active application: it goes
    // once the call is handed on (its own screen or alert follows), at the
    // latest after kIndicatorSeconds. The window is often the caller's
    // temporary: the request keeps it until then, or the modal indicator
    // would stay.
    auto indicator = std::make_shared<std::optional<int>>();
    // Can run twice, after the call and from the timer. The reset makes the second run do nothing.
    // `indicator` needs no lock because it is read and written only in work on the main queue.
    auto dismiss = [window, indicator] {
        if (window && *indicator) window->dismissActivityIndicator(**indicator);
        indicator->reset();
    };
    // Queued before the background work, so on an in-order main queue the indicator exists by the
    // time `dismiss` follows the call. The other way round, `dismiss` would find no handle and the
    // indicator would stay until the timer.
    env_.mainQueue([self, window, indicator, dismiss] {
        if (!window) return;
        *indicator = window->presentActivityIndicator();
        if (*indicator) self->env_.mainAfter(kIndicatorSeconds, dismiss);
    });
    env_.background([self, number, dismiss] {
        self->log().info("make Call to " + number);
        self->ensureAppActive(kCheckInterval, kActiveTimeout, [self, number, dismiss](bool active) {
            if (active) {
                self->log().info("Will now make call. app is active. make call to " + number);
            } else {
                self->logNonPersonal(qvlogging::LogLevel::error, "Trying to make call. but app is not active...");
            }
            // Runs in both cases: an inactive application changes the log line, not the call.
            self->env_.makeCall(number);
            dismiss();
        });
    });
}

// Polls without blocking: each round checks the state on the main queue, then schedules itself
// again with `timeout` reduced by the interval. `completion` moves from round to round and is
// called once, on the main queue.
void CallRequests::ensureAppActive(double checkinterval, double timeout, std::function<void(bool)> completion) {
    logNonPersonal(qvlogging::LogLevel::info, "->");
    auto self = shared_from_this();
    env_.mainQueue([self, checkinterval, timeout, completion = std::move(completion)]() mutable {
        if (self->env_.applicationState() == platform::AppState::active) return completion(true);
        // With 2.0 and 0.2, ten subtractions leave a tiny positive rest through rounding, so an
        // eleventh wait follows and `false` comes after about 2.2 seconds.
        if (timeout > 0) {
            self->env_.mainAfter(checkinterval, [self, checkinterval, timeout, completion = std::move(completion)]() mutable {
                self->ensureAppActive(checkinterval, timeout - checkinterval, std::move(completion));
            });
            return;
        }
        completion(false);
    });
}

}  // namespace app
