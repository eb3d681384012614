// Hold, transfer and conference of the call manager. Each engine request
// runs on the SIP worker; the steps of a sequence never overlap: the next
// hold starts only once the previous one's completion fired.

#include <pjsipkit/calls/SIPCallManager.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/calls/CallConference.h>

namespace sip {

namespace {

using VoidCompletion = SIPCallManager::VoidCompletion;
using CallPtr = SIPCallManager::CallPtr;
using Step = std::function<void(const CallPtr&, VoidCompletion)>;

std::int32_t statusOf(const SIPError& error) { return error.code() == SIPError::Code::pjError ? error.status() : -1; }

// Runs `step` for each call in turn, the next when the previous completed;
// finishes with success, the one recorded error, or a list of them.
struct Sequence : std::enable_shared_from_this<Sequence> {
    SIPCallManager::CallList calls;
    std::size_t next = 0;
    Step step;
    VoidCompletion finish;
    std::vector<AnyError> errors;

    void run() {
        if (next >= calls.size()) {
            if (errors.empty()) return finish(Result<void>::success());
            if (errors.size() == 1 && errors.front().isSIPError()) {
                return finish(Result<void>::failure(*errors.front().sipError()));
            }
            return finish(Result<void>::failure(SIPError::list(errors)));
        }
        auto self = shared_from_this();
        const CallPtr call = calls[next++];
        step(call, [self](Result<void> outcome) {
            if (!outcome) self->errors.push_back(outcome.error());
            self->run();
        });
    }
};

void inSequence(SIPCallManager::CallList calls, Step step, VoidCompletion finish) {
    auto sequence = std::make_shared<Sequence>();
    sequence->calls = std::move(calls);
    sequence->step = std::move(step);
    sequence->finish = std::move(finish);
    sequence->run();
}

// On the worker once the engine runs; a start that fails ends the work with its error.
void whenRunning(VoidCompletion completion, std::function<void()> work) {
    SIPRuntimeManager::onWorkerThreadWhenRunning(
        [completion = std::move(completion), work = std::move(work)](Result<void> running) {
            if (!running) return completion(Result<void>::failure(running.error()));
            work();
        });
}

}  // namespace

std::function<SIPStack*()> SIPCallManager::stackSource() const {
    std::weak_ptr<const SIPCallManager> weak = weak_from_this();
    return [weak]() -> SIPStack* {
        auto self = weak.lock();
        return self ? self->stack() : nullptr;
    };
}

SIPCallManager::CallList SIPCallManager::callGroup(const CallPtr& call) {
    CallList group;
    if (!call) return group;
    if (auto conference = call->conference()) {
        for (const auto& member : conference->calls()) {
            if (member->pjsua_call_id() != call->pjsua_call_id()) group.push_back(member);
        }
    }
    group.push_back(call);
    return group;
}

void SIPCallManager::holdSingleCall(const CallPtr& call, VoidCompletion completion) {
    call->setHoldCompletion(SIPTimeoutableCompletion<void>::make(std::move(completion), kHoldTimeout));
    sendHoldRequest(call, true);
}

void SIPCallManager::unholdSingleCall(const CallPtr& call, VoidCompletion completion) {
    call->setUnholdCompletion(SIPTimeoutableCompletion<void>::make(std::move(completion), kHoldTimeout));
    sendHoldRequest(call, false);
}

void SIPCallManager::sendHoldRequest(const CallPtr& call, bool hold) {
    const char* function = hold ? "holdSingleCall(_:completion:)" : "unholdSingleCall(_:completion:)";
    const char* request = hold ? "Hold" : "unHold";
    const bool held = call->isHold();
    SIPLogger::shared().info([held] { return held ? "Call is hold" : "Call is not hold"; }, function);
    const std::string id = std::to_string(call->pjsua_call_id());
    SIPStack* engine = stack();
    auto sent = !engine ? Result<void>::failure(SIPError::pjError(-1))
                : hold  ? engine->holdCall(call->pjsua_call_id())
                        : engine->unholdCall(call->pjsua_call_id());
    if (hold) {
        if (auto stopAudio = mediaHooks().stopAudio) stopAudio();
    }
    if (!sent) {
        const std::int32_t status = statusOf(sent.error());
        SIPLogger::shared().error(
            [&] { return "Error Sending " + std::string(request) + " for call " + id + " status " + std::to_string(status); },
            function);
        return;
    }
    SIPLogger::shared().info([&] { return "Did Send " + std::string(request) + " for call " + id; }, function);
    call->refreshInfos();
    // A call already in the wanted state sees no new event: settle it from the refresh.
    call->resolvePendingCompletions();
}

void SIPCallManager::holdCalls(CallList calls, VoidCompletion completion) {
    std::weak_ptr<SIPCallManager> weak = weak_from_this();
    inSequence(
        std::move(calls),
        [weak](const CallPtr& call, VoidCompletion done) {
            whenRunning(done, [weak, call, done] {
                auto self = weak.lock();
                if (!self) return done(Result<void>::failure(SIPError::Code::unknown));
                self->holdSingleCall(call, done);
            });
        },
        std::move(completion));
}

void SIPCallManager::hold(CallPtr call, VoidCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    if (!call) return completion(Result<void>::failure(SIPError::Code::invalidCallId));
    holdCalls(callGroup(call), std::move(completion));
}

void SIPCallManager::holdAllCalls(CallPtr except, VoidCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    // The listing reads the engine, so it runs on the worker.
    auto self = shared_from_this();
    SIPDispatch::async([self, except, completion = std::move(completion)] {
        CallList others;
        for (auto& call : self->internal_listAllCalls()) {
            if (except && call->pjsua_call_id() == except->pjsua_call_id()) continue;
            others.push_back(std::move(call));
        }
        self->holdCalls(std::move(others), completion);
    });
}

void SIPCallManager::unholdCall(const CallPtr& call, VoidCompletion completion) {
    SIPLogger::shared().info([] { return "startAudio"; }, "unholdCall(call:completion:)");
    const CallMediaHooks media = mediaHooks();
    if (media.startAudio) SIPDispatch::shared().onWorkerThread(media.startAudio);
    const CallList group = callGroup(call);
    std::weak_ptr<SIPCallManager> weak = weak_from_this();
    inSequence(
        group,
        [weak](const CallPtr& member, VoidCompletion done) {
            SIPDispatch::shared().onWorkerThread([weak, member, done] {
                auto self = weak.lock();
                if (!self) return done(Result<void>::failure(SIPError::Code::unknown));
                self->unholdSingleCall(member, done);
            });
        },
        [group, completion = std::move(completion)](Result<void> outcome) {
            for (const auto& member : group) member->refreshInfos();
            completion(std::move(outcome));
        });
}

void SIPCallManager::unhold(CallPtr call, bool allowOtherUnhold, VoidCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    if (!call) return completion(Result<void>::failure(SIPError::Code::invalidCallId));
    auto self = shared_from_this();
    if (allowOtherUnhold) {
        SIPDispatch::async([self, call, completion = std::move(completion)] { self->unholdCall(call, completion); });
        return;
    }
    SIPDispatch::async([self, call, completion = std::move(completion)] {
        CallList others;
        for (auto& other : self->internal_listAllCalls()) {
            if (other->pjsua_call_id() != call->pjsua_call_id()) others.push_back(std::move(other));
        }
        // Only the unhold's own outcome reaches the caller.
        self->holdCalls(std::move(others), [self, call, completion](Result<void>) {
            SIPDispatch::shared().onWorkerThread([self, call, completion] { self->unholdCall(call, completion); });
        });
    });
}

void SIPCallManager::transfer(CallPtr call, const std::string& number, VoidCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    if (!call || call->pjsua_call_id() < 0) return completion(Result<void>::failure(SIPError::Code::invalidCallId));
    call->setWasTransfered(true);
    auto self = shared_from_this();
    whenRunning(completion, [self, call, number, completion] {
        auto uri = self->generateUri(std::nullopt, number);
        if (!uri) return completion(Result<void>::failure(uri.error()));
        SIPStack* engine = self->stack();
        auto sent = engine ? engine->transferCall(call->pjsua_call_id(), uri.value())
                           : Result<void>::failure(SIPError::pjError(-1));
        if (!sent) return completion(Result<void>::failure(SIPError::pjError(statusOf(sent.error()))));
        completion(Result<void>::success());
    });
}

void SIPCallManager::attendedTransfer(CallPtr call, CallPtr secondCall, VoidCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    if (!call || !secondCall || call->pjsua_call_id() < 0 || secondCall->pjsua_call_id() < 0) {
        return completion(Result<void>::failure(SIPError::Code::invalidCallId));
    }
    // The held call receives the REFER.
    if (secondCall->isHeldLocally() && !call->isHeldLocally()) return attendedTransfer(secondCall, call, std::move(completion));
    call->setWasTransfered(true);
    secondCall->setWasTransfered(true);
    auto self = shared_from_this();
    SIPDispatch::async([self, call, secondCall, completion = std::move(completion)] {
        SIPStack* engine = self->stack();
        auto sent = engine ? engine->transferCallToAnother(call->pjsua_call_id(), secondCall->pjsua_call_id())
                           : Result<void>::failure(SIPError::pjError(-1));
        if (!sent) return completion(Result<void>::failure(SIPError::pjError(statusOf(sent.error()))));
        completion(Result<void>::success());
    });
}

void SIPCallManager::unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion) {
    if (!completion) completion = [](Result<void>) {};
    if (!call || !secondCall) return completion(Result<void>::failure(SIPError::Code::invalidCallId));
    unHoldCallsAndAddToConference(std::move(call), std::move(secondCall), std::move(completion), 0, nullptr);
}

void SIPCallManager::unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion,
                                                   int attempt, CallPtr resumed) {
    constexpr const char* kFunction = "unHoldCallsAndAddToConference(call:secondCall:completion:)";
    SIPLogger::shared().verbose([] { return "unholdCallsAndAddCallFromConference"; }, kFunction);
    // Only our own hold is undone: a call the peer holds joins as it is.
    const CallPtr held = call->isHeldLocally() ? call : secondCall->isHeldLocally() ? secondCall : nullptr;
    auto self = shared_from_this();
    // The engine pauses every other running call when it resumes one: when
    // the call held now is not the one just resumed (which is running), the
    // engine paused it, and the conference takes it in and resumes it itself.
    const bool pausedForTheOther = held && resumed && held != resumed && !resumed->isHeldLocally();
    if (held && !pausedForTheOther) {
        // A peer that refuses every re-INVITE would keep the call held for good.
        if (attempt >= kConferenceUnholdAttempts) {
            SIPLogger::shared().error([] { return "Call stays on hold. Will not join the conference"; }, kFunction);
            return completion(Result<void>::failure(SIPError::Code::timeout));
        }
        // A retry right after a refusal would meet the same pending re-INVITE:
        // later attempts wait a little for the call's media to settle.
        auto unhold = [self, held, call, secondCall, completion, attempt] {
            SIPDispatch::async([self, held, call, secondCall, completion, attempt] {
                self->unholdCall(held, [self, held, call, secondCall, completion, attempt](Result<void>) {
                    self->unHoldCallsAndAddToConference(call, secondCall, completion, attempt + 1, held);
                });
            });
        };
        if (attempt == 0) unhold();
        else Dispatch::sleepForBackground(kConferenceUnholdRetryDelay, std::move(unhold));
        return;
    }
    whenRunning(completion, [self, call, secondCall, completion] { self->joinConference(call, secondCall, completion); });
}

void SIPCallManager::joinConference(const CallPtr& call, const CallPtr& secondCall, VoidCompletion completion) {
    constexpr const char* kFunction = "joinConference(call:secondCall:completion:)";
    std::shared_ptr<CallConference> conference = call->conference();
    if (!conference) conference = secondCall->conference();
    if (!conference) conference = std::make_shared<CallConference>();
    call->setConference(conference);
    secondCall->setConference(conference);
    conference->addCall(call);
    conference->addCall(secondCall);
    SIPStack* engine = stack();
    for (const auto& member : {call, secondCall}) {
        const std::string id = std::to_string(member->pjsua_call_id());
        const std::string bridge = std::to_string(conference->id());
        auto added = engine ? engine->addToConference(conference->id(), member->pjsua_call_id())
                            : Result<void>::failure(SIPError::pjError(-1));
        if (!added) {
            SIPLogger::shared().error([&] { return "Error in Connecting port " + id + " with " + bridge; }, kFunction);
            return completion(Result<void>::failure(SIPError::pjError(statusOf(added.error()))));
        }
        SIPLogger::shared().info([&] { return "Did Connect Port " + id + " with " + bridge; }, kFunction);
    }
    completion(Result<void>::success());
}

SIPCallManager::CallList SIPCallManager::otherEstablishedCalls(std::int32_t except) {
    CallList others;
    for (auto& call : internal_listAllCalls()) {
        if (call->pjsua_call_id() == except || call->callMarkedAsEnded()) continue;
        // A call not yet answered cannot be held: asking would only wait for the time-out.
        const CallInviteState state = call->inviteState();
        if (state != CallInviteState::confirmed && state != CallInviteState::connecting) continue;
        others.push_back(std::move(call));
    }
    return others;
}

}  // namespace sip
