/*
 * Translates the call screens' requests into call-manager operations and handles their outcomes.
 * Each completion logs the result, hands it to the caller, or does both. The completions capture
 * the logger or the callback by value and never this object, so it may be destroyed while an
 * operation is still running. The conference queries are static and read just the given call.
 */
#include "app/Models/Anruf/CallOperations.h"

#include "QVLogging/LoggerProvider.h"
#include "pjsipkit/SIPError.h"
#include "pjsipkit/calls/CallConference.h"

namespace app {
namespace {

std::string callOperationOutcome(const sip::Result<void>& result) {
    return result ? std::string("success") : "failure " + result.error().description();
}

}  // namespace

// A null logger is replaced by the shared one, which is why the methods use log_ without a check.
CallOperations::CallOperations(std::shared_ptr<CallManagerLink> calls, std::shared_ptr<qvlogging::Logger> logger)
    : calls_(std::move(calls)), log_(logger ? std::move(logger) : qvlogging::LoggerProvider::shared()) {}

void CallOperations::finish(const CallPtr& call) {
    calls_->hangup(call, std::nullopt, [log = log_](bool ok) { log->info(std::string("finish() ") + (ok ? "true" : "false")); });
}

void CallOperations::answer(const CallPtr& call, bool declineOther) {
    // The request to end the others goes out before the answer and names this call as the
    // exception. Its outcome is not awaited.
    if (declineOther) calls_->hangupAllCalls(call);
    calls_->answer(call, [log = log_](sip::Result<void> r) { log->info("answer(declineOther:) " + callOperationOutcome(r)); });
}

void CallOperations::setHoldInCallKit(const CallPtr& call, bool hold) {
    // Logged before the state check, so a request that changes nothing leaves this line but no
    // outcome line.
    log_->info("Will set call " + call->uuid().toString() + " to hold: " + (hold ? "true" : "false"));
    // Our own hold: a call the peer holds is still ours to hold.
    if (hold == call->isHeldLocally()) return;
    auto logged = [log = log_](sip::Result<void> r) { log->info("setHoldInCallKit(hold:) " + callOperationOutcome(r)); };
    if (hold)
        calls_->hold(call, logged);
    else
        calls_->unhold(call, false, logged);
}

// The local hold state decides, so a call that only the peer holds is put on hold, not resumed.
void CallOperations::toggleHoldInCallKit(const CallPtr& call) { setHoldInCallKit(call, !call->isHeldLocally()); }

void CallOperations::unholdCallsAndAddCall(const CallPtr& call, const CallPtr& secondCall,
                                           std::function<void(sip::Result<void>)> completion) {
    calls_->unHoldCallsAndAddToConference(call, secondCall, [log = log_, completion = std::move(completion)](sip::Result<void> r) {
        log->info("unholdCallsAndAddCall(secondCall:completion:) " + callOperationOutcome(r));
        // The caller may pass an empty completion; the outcome has been logged by then.
        if (completion) completion(r);
    });
}

void CallOperations::transfer(const CallPtr& call, const CallPtr& target, std::function<void(sip::Result<void>)> completion) {
    calls_->attendedTransfer(call, target, [completion = std::move(completion)](sip::Result<void> r) {
        if (completion) completion(r);
    });
}

bool CallOperations::isFirstCallOfConference(const sip::Call& call) {
    auto conference = call.conference();
    if (!conference) return true;
    const auto calls = conference->calls();
    // Calls are compared by UUID, not by address. A conference without calls has no first one and
    // gives false.
    return !calls.empty() && calls.front()->uuid() == call.uuid();
}

std::vector<sip::UUID> CallOperations::conferenceCallUUIDs(const sip::Call& call) {
    std::vector<sip::UUID> ids;
    if (auto conference = call.conference())
        for (const auto& member : conference->calls()) ids.push_back(member->uuid());
    return ids;
}

}  // namespace app
