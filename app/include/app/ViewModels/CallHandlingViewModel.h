#pragma once
// The call-screen model's values that call control writes and reads: the
// primary call, the progress of an outgoing call the call provider sets up
// and the provider's last error text (never cleared), and the refresh of
// the call list. The display record, the presentation state and the
// filtering rules of the call screens build on these.
//
// Threads: any; the published values deliver on the sending thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/Anruf/CallManagerLink.h"
#include "platform/CurrentValueSubject.h"

namespace app {

struct OutgoingCallProgress {
    enum class Kind { error, noCall, callInit, callCreated, waitingForAudio, waitingForAccountRegistration };
    Kind kind = Kind::noCall;
    int count = 0;  // error: the failed creation attempts so far

    static OutgoingCallProgress error(int count) { return {Kind::error, count}; }
    friend bool operator==(const OutgoingCallProgress&, const OutgoingCallProgress&) = default;
};

class CallHandlingViewModel : public std::enable_shared_from_this<CallHandlingViewModel> {
public:
    using CallPtr = CallManagerLink::CallPtr;

    // The process's model, on the SIP layer's shared call manager.
    static std::shared_ptr<CallHandlingViewModel> shared();
    explicit CallHandlingViewModel(std::shared_ptr<CallManagerLink> calls) : calls_(std::move(calls)) {}

    CallPtr primaryCall() const;
    void setPrimaryCall(CallPtr call);
    std::vector<CallPtr> calls() const;

    // Fetches the call list again; `completion` runs on the main queue.
    void filterCalls(bool force, std::function<void()> completion = {});

    platform::CurrentValueSubject<OutgoingCallProgress> currentProgress{OutgoingCallProgress{}};
    platform::CurrentValueSubject<std::optional<std::string>> lastCallErrorMessage{std::nullopt};

private:
    std::shared_ptr<CallManagerLink> calls_;
    mutable std::mutex mutex_;
    CallPtr primaryCall_;
    std::vector<CallPtr> callList_;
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
