// The user's actions on the calls of the call-handling model: answer, answer
// and end the others, hang up, switch with its one-second pause, hold or
// resume, mute, and the calls that can join the conference.

#include <chrono>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/CallOperations.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "pjsipkit/SIPError.h"
#include "platform/MainQueue.h"

namespace app {

namespace {
// Between holding the current call and taking the chosen one off hold.
constexpr std::chrono::seconds kSwitchPause{1};
qvlogging::LogSource actionSource(const char* function, int line) { return {function, "CallHandlingViewModel", line}; }
}  // namespace

void CallHandlingViewModel::answerAndHoldCall() {
    log().info(".", actionSource("answerAndHoldCall()", __LINE__));
    if (auto primary = primaryCall()) CallOperations(env_.calls, env_.logger).answer(primary, false);
    requestRefresh(false);
}

void CallHandlingViewModel::answerAndDeclineCall() {
    log().info(".", actionSource("answerAndDeclineCall()", __LINE__));
    if (auto primary = primaryCall()) CallOperations(env_.calls, env_.logger).answer(primary, true);
    requestRefresh(false);
}

void CallHandlingViewModel::finishCall() {
    log().info(".", actionSource("finishCall()", __LINE__));
    if (auto primary = primaryCall()) CallOperations(env_.calls, env_.logger).finish(primary);
    requestRefresh(false);
}

void CallHandlingViewModel::switchToCall(CallPtr call) {
    if (!call) return;
    log().info("switch to call: " + call->number(), actionSource("switchToCall(call:)", __LINE__));
    CallOperations operations(env_.calls, env_.logger);
    if (auto primary = primaryCall()) operations.setHoldInCallKit(primary, true);
    // The model and the chosen call stay alive through the pause.
    auto self = shared_from_this();
    platform::MainQueue::asyncAfter(kSwitchPause, [self, call, operations]() mutable {
        self->setPrimaryCall(call);
        operations.setHoldInCallKit(call, false);
    });
}

void CallHandlingViewModel::toggleHold() {
    log().info(".", actionSource("toggleHold()", __LINE__));
    auto primary = primaryCall();
    if (!primary) {
        log().severe("missing primary call", actionSource("toggleHold()", __LINE__));
        return;
    }
    if (!env_.isDesktop()) {
        CallOperations operations(env_.calls, env_.logger);
        auto hold = [operations, primary]() mutable { operations.toggleHoldInCallKit(primary); };
        if (env_.onWorkerWhenRunning) env_.onWorkerWhenRunning(std::move(hold));
        else hold();
        return;
    }
    // The new state reaches the display record at the next refresh.
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    auto logged = [weak](sip::Result<void> result) {
        if (auto self = weak.lock())
            self->log().info(result ? std::string("success") : "failure " + result.error().description(),
                             actionSource("toggleHold()", __LINE__));
    };
    if (primary->isHeldLocally()) env_.calls->unhold(primary, false, std::move(logged));
    else env_.calls->hold(primary, std::move(logged));
}

void CallHandlingViewModel::toggleMute() {
    const bool mute = !muted();
    if (env_.setMute) env_.setMute(mute);
    else ownMute_ = mute;
    requestRefresh(false);
}

std::vector<CallHandlingViewModel::CallPtr> CallHandlingViewModel::conferenceCandidates() const {
    const auto primary = primaryCall();
    std::vector<CallPtr> candidates;
    for (const auto& call : calls()) {
        if (primary && call->uuid() == primary->uuid()) continue;
        if (CallOperations::conferenceCallUUIDs(*call).size() <= 1) candidates.push_back(call);
    }
    return candidates;
}

}  // namespace app
