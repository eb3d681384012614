#pragma once
// The call-screen model's values that call control writes and reads: the
// visible call list filtered from the SIP layer's calls, the primary call,
// the presentation state of the call view, the progress of an outgoing call
// the call provider sets up and the provider's last error text (never
// cleared). The display record and the refresh timer of the call screens
// build on these.
//
// Threads: the call list is filtered on the SIP layer's thread and replaced
// on the main queue, where its change rule runs; `filterCalls` may be called
// from any thread. The published values deliver on the sending thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Models/Anruf/CallManagerLink.h"
#include "platform/Clock.h"
#include "platform/CurrentValueSubject.h"

namespace qvlogging {
class Logger;
}

namespace app {

struct OutgoingCallProgress {
    enum class Kind { error, noCall, callInit, callCreated, waitingForAudio, waitingForAccountRegistration };
    Kind kind = Kind::noCall;
    int count = 0;  // error: the failed creation attempts so far

    static OutgoingCallProgress error(int count) { return {Kind::error, count}; }
    friend bool operator==(const OutgoingCallProgress&, const OutgoingCallProgress&) = default;
};

// Where the call view is in its show/hide cycle (log lines print the case name).
enum class CallPresentationState { callViewIsShown, callViewShouldBeShown, callViewShouldNotBeShown, callviewIsNotShown };
std::string caseName(CallPresentationState state);

class CallHandlingViewModel : public std::enable_shared_from_this<CallHandlingViewModel> {
public:
    using CallPtr = CallManagerLink::CallPtr;

    // The process's model, on the SIP layer's shared call manager.
    static std::shared_ptr<CallHandlingViewModel> shared();
    // No logger: the process's logger.
    explicit CallHandlingViewModel(std::shared_ptr<CallManagerLink> calls, std::shared_ptr<qvlogging::Logger> logger = nullptr);

    CallPtr primaryCall() const;
    // Runs the change rule of the primary call: a (normally throttled)
    // refresh, then `primaryCallId` follows.
    void setPrimaryCall(CallPtr call);
    std::vector<CallPtr> calls() const;

    // Fetches the call list from the SIP layer and filters it, at most once
    // per 5 seconds unless `force`; `completion` always runs on the main
    // queue, after the new list (if one was fetched) is in place.
    void filterCalls(bool force, std::function<void()> completion = {});
    // The calls the screens show, in the layer's order: no ended call, and a
    // conference only as its first call.
    static std::vector<CallPtr> visibleCalls(const std::vector<CallPtr>& all);

    platform::CurrentValueSubject<OutgoingCallProgress> currentProgress{OutgoingCallProgress{}};
    platform::CurrentValueSubject<std::optional<std::string>> lastCallErrorMessage{std::nullopt};
    platform::CurrentValueSubject<std::optional<sip::UUID>> primaryCallId{std::nullopt};
    // Written by the presenter too (shown, hidden).
    platform::CurrentValueSubject<CallPresentationState> presentationState{CallPresentationState::callviewIsNotShown};

private:
    qvlogging::Logger& log() const;
    // Main queue: the change rule of the call list.
    void replaceCalls(std::vector<CallPtr> calls);
    void choosePrimaryCall(const std::vector<CallPtr>& calls);
    void updatePresentation();

    std::shared_ptr<CallManagerLink> calls_;
    std::shared_ptr<qvlogging::Logger> logger_;
    mutable std::mutex mutex_;
    CallPtr primaryCall_;
    std::vector<CallPtr> callList_;
    std::optional<platform::Clock::time_point> lastFilterTimer_;
    // Every call that was primary at the end of a list change; never cleared.
    std::set<sip::UUID> alradyShownCallUUIDS_;
};

// The dial pad's model, as far as the dial requests read it: whether the
// user is entering the target of a forward of the current call.
class KeyPadViewModel {
public:
    static KeyPadViewModel& shared();
    bool forwardAttemptInProgress() const { return forwardAttemptInProgress_.value(); }
    void setForwardAttemptInProgress(bool value) { forwardAttemptInProgress_.send(value); }
    platform::CurrentValueSubject<bool> forwardAttemptInProgressPublisher() const { return forwardAttemptInProgress_; }

private:
    platform::CurrentValueSubject<bool> forwardAttemptInProgress_{false};
};

}  // namespace app
