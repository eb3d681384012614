// The engine's call events as the call manager handles them: incoming
// INVITEs, call-state changes (with what the engine tells of BYE and CANCEL)
// and the ring-back query. They arrive on the SIP worker thread, which they
// never block: no wait for anything that only the worker can do, and the
// delegate's own calls into the manager are queued behind the event.

#include <pjsipkit/calls/SIPCallManager.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPIdentifier.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/calls/SIPHeaderReader.h>
#include <platform/NotificationCenter.h>

#include <any>
#include <chrono>

namespace sip {

namespace {

// The observed headers of the call as the engine holds them, read in one pass.
std::map<std::string, std::string> observedHeadersOf(const SIPStack& engine, std::int32_t callId) {
    const std::vector<std::string> observed = SIPSettings::shared().observedHeaders();
    const auto values = engine.callHeaders(callId, observed);
    return SIPHeaderReader::headerFrom(observed, [&](const std::string& name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < observed.size() && i < values.size(); ++i) {
            if (observed[i] == name) return values[i];
        }
        return std::nullopt;
    });
}

constexpr const char* kIncoming = "_onIncomingCall(acc_id:call_id:rdata:)";
constexpr const char* kCallState = "_onCallState(call_id:event:)";

constexpr const char* kDidUpdateCallNotification = "SIPUSERAGENTDIDUPDATECALLNOTIFICATION";

std::string backgroundTaskName(const UUID& uuid) { return "SIPUA_CALL_" + uuid.toString(); }

std::shared_ptr<CoreSIPRuntimeManager> runtimeManager() {
    auto registry = SIPServiceManager::shared();
    return registry ? registry->runtimeManager() : nullptr;
}

}  // namespace

int SIPCallManager::onIncomingCall(LinphoneAccount* account, LinphoneCall* call) {
    SIPStack* engine = stack();
    if (!engine) return 0;
    const std::int32_t callId = engine->callIdOf(call);
    auto info = engine->callInfo(callId);
    // The engine hands over its default account; the call's own account,
    // found by the identity it was sent to, decides.
    const std::int32_t accountId = info && info->accountId >= 0 ? info->accountId : engine->accountIdOf(account);
    return handleIncomingCall(accountId, callId);
}

int SIPCallManager::onCallState(LinphoneCall* call) {
    SIPStack* engine = stack();
    return engine ? handleCallState(engine->callIdOf(call), false) : 1;
}

int SIPCallManager::onCallState(LinphoneCall* call, int /*state*/, const std::string& /*message*/) {
    SIPStack* engine = stack();
    return engine ? handleCallState(engine->callIdOf(call), true) : 1;
}

bool SIPCallManager::shouldRingBackForCall(LinphoneCall* call) {
    SIPStack* engine = stack();
    if (!engine) return true;
    auto found = createCall(engine->callIdOf(call), std::nullopt, false);
    return !found || !found->supressRingback();
}

// A call whose caller gave up while its CANCEL was lost (or was sent while
// the worker was held up) rings on until the ring time; enough of them fill
// the stack's places, and it then refuses every real caller with 486. So
// once the stack holds all but one of its places (the new call among
// them), the incoming call that has rung longest unanswered gives its place
// up with 486, as at the end of its ring time: two places stay free, one
// for the next caller and one for a call just ended that the stack has not
// let go of yet, and the newest caller always rings.
void SIPCallManager::keepAPlaceForTheNextCall(std::int32_t newCallId) {
    SIPStack* engine = stack();
    if (!engine) return;
    const auto held = engine->callIds();
    if (!held || held.value().size() + 2 <= kMaxStackCalls) return;
    const std::size_t holding = held.value().size();
    using Clock = std::chrono::system_clock;
    CallPtr longest;
    Clock::time_point longestSince = Clock::time_point::max();
    for (const auto& other : calls_.values()) {
        if (other->pjsua_call_id() == newCallId || !other->incoming() || other->accepted() || other->callMarkedAsEnded())
            continue;
        const CallInviteState state = other->inviteState();
        if (state != CallInviteState::incoming && state != CallInviteState::early) continue;
        const auto started = other->userInfo().get(kKeyStartDate);
        const auto* since = started ? std::any_cast<Clock::time_point>(&*started) : nullptr;
        const Clock::time_point at = since ? *since : Clock::time_point::min();
        if (!longest || at < longestSince) {
            longest = other;
            longestSince = at;
        }
    }
    if (!longest) return;
    SIPLogger::shared().warning(
        [&] {
            return "The engine holds " + std::to_string(holding) + " of its " + std::to_string(kMaxStackCalls) +
                   " calls: the call ringing longest (" + std::to_string(longest->pjsua_call_id()) +
                   ") ends with 486 so that the next caller rings";
        },
        kIncoming);
    (void)engine->answerCall(longest->pjsua_call_id(), 486);
}

int SIPCallManager::handleIncomingCall(std::int32_t accountId, std::int32_t callId) {
    SIPStack* engine = stack();
    if (!engine) return 0;
    const auto headers =
        observedHeadersOf(*engine, callId);
    SIPLogger::shared().warning([&] { return "New Incoming Call " + std::to_string(callId); }, kIncoming);
    setLastCallDate(environment_->now());
    cleanupCallList();

    std::optional<UUID> uuid;
    const std::string pushHeader = SIPSettings::shared().pushCallIDHeader();
    if (auto value = headers.find(pushHeader); value != headers.end()) {
        uuid = SIPIdentifier::callIdentifier(value->second);
        SIPLogger::shared().info(
            [&] {
                return "Generated UUID from " + pushHeader + " header " + (uuid ? "Optional(" + uuid->toString() + ")" : "nil");
            },
            kIncoming);
        if (uuid) {
            for (const auto& existing : calls_.values()) {
                if (existing->uuid() != *uuid) continue;
                SIPLogger::shared().warning([] { return "Call Already here. will hangup call"; }, kIncoming);
                (void)engine->hangupCall(callId, 487);
                return 0;
            }
        }
    }

    std::optional<CallAccount> account;
    for (const auto& candidate : allAccounts()) {
        if (candidate.accountId == accountId) {
            account = candidate;
            break;
        }
    }
    if (!account) account = defaultAccount();
    if (!account) {
        // An INVITE nobody can take is answered, not left to time out at the caller.
        SIPLogger::shared().error([&] { return "No account for incoming call " + std::to_string(callId) + ". Will reject it with 480"; },
                                  kIncoming);
        (void)engine->answerCall(callId, 480);
        return 0;
    }

    auto call = createCall(callId, uuid, true);
    if (!call) return 0;
    if (auto runtime = runtimeManager()) runtime->startBackgroundTask(backgroundTaskName(call->uuid()));
    checkForActiveCalls();
    call->setAdditionalHeaders(headers);
    call->setUserInfo(std::any(std::chrono::system_clock::now()), kKeyStartDate);
    setCallHeaders(headers, *call);

    if (SIPSettings::shared().ignoreDuplicateIncomingCalls() && call->incoming()) {
        for (const auto& other : internal_listAllCalls()) {
            if (!other->incoming() || other->pjsua_call_id() == callId || other->callEnded()) continue;
            if (other->number() != call->number()) continue;
            SIPLogger::shared().warning(
                [] { return "Hanging Up Call Because of Duplicate incoming Call from same source number"; }, kIncoming);
            hangup(call, std::nullopt, [](bool) {});
            return 1;
        }
    }

    keepAPlaceForTheNextCall(callId);
    if (auto receiver = delegate()) {
        if (receiver->callManagerDidReceive(*this, call, *account)) engine->ringCall(callId);
    }
    checkForActiveCalls();
    // A call waiting beside a connected one gets its beeps.
    if (auto updateTone = mediaHooks().updateTone) listAllCalls([updateTone](CallList calls) { updateTone(calls); });
    return 1;
}

void SIPCallManager::playBusyToneIfRefused(const Call& call) const {
    const int status = call.status();
    if (status < 400 || status > 499 || call.connectDuration() != 0 || call.callEndedByUser() || call.incoming()) {
        return;
    }
    if (auto play = mediaHooks().playBusyTone) play();
}

int SIPCallManager::handleCallState(std::int32_t callId, bool withEvent) {
    SIPLogger::shared().info(
        [&] { return "on Call State " + std::to_string(callId) + " event " + (withEvent ? "event" : "-"); },
        kCallState);
    auto call = createCall(callId, std::nullopt, false);
    if (!call) {
        SIPLogger::shared().error([] { return "Could not generate Call for call update"; }, kCallState);
        return 1;
    }
    call->refreshInfos();
    fillCallHeaders(*call);
    SIPStack* engine = stack();

    // The engine reports no transactions: what a BYE or CANCEL (and its
    // Reason) told is taken from the end of the call, before anyone is told.
    if (engine) {
        const StackCallEnd end = engine->callEnd(callId);
        if (end.ended) {
            if (end.byeSeen) call->setDidReceiveBye(true);
            if (end.cancelSeen) call->setDidReceiveCancel(true);
            if (!end.reason.empty()) call->mergeCallStateHeaders({{"Reason", end.reason}});
        }
    }
    checkForActiveCalls();
    platform::NotificationCenter::defaultCenter().post(kDidUpdateCallNotification, call);
    const CallMediaHooks media = mediaHooks();
    if (media.resetVolumesForCurrentRoute) SIPDispatch::async(media.resetVolumesForCurrentRoute);
    if (auto receiver = delegate()) receiver->callManagerDidUpdate(*this, call);
    playBusyToneIfRefused(*call);

    if (withEvent && engine && !SIPSettings::shared().ignorePAssertedIdentity()) {
        const auto headers =
            observedHeadersOf(*engine, callId);
        auto identity = headers.find("P-Asserted-Identity");
        if (identity != headers.end() && !identity->second.empty() && call->pAssertedIdentity() != identity->second) {
            SIPLogger::shared().info([&] { return "Did Update P-Identity to " + identity->second; }, kCallState);
            call->setPAssertedIdentity(identity->second);
        }
    }

    // The engine reports no transactions: the state event of a confirmed
    // call stands in for the first confirmed transaction.
    if (withEvent && call->inviteState() == CallInviteState::confirmed && !call->didReset() && !call->callEnded()) {
        call->setDidReset(true);
        SIPLogger::shared().info([] { return "PJAudio: Start Audio for reset"; }, kCallState);
        if (media.startAudio) SIPDispatch::async(media.startAudio);
    }

    if (call->callEnded()) {
        SIPLogger::shared().info([] { return "Hanging up call. call should be ended already"; }, kCallState);
        std::weak_ptr<SIPCallManager> weak = weak_from_this();
        hangup(call, std::nullopt, [weak, call, deactivate = media.deactivateAudioSessionAfterCall](bool) {
            if (deactivate) Dispatch::sleepForBackground(0.5, deactivate);
            if (auto self = weak.lock()) self->removeCallHeader(*call);
        });
        const std::string uuid = call->uuid().toString();
        SIPLogger::shared().info([&] { return "Will Stop Call Backgorund task in 6.5 Seconds for call " + uuid; },
                                 kCallState);
        const UUID callUuid = call->uuid();
        Dispatch::sleepForMain(6.5, [callUuid] {
            SIPLogger::shared().info([&] { return "Will Stop Call Background task for call " + callUuid.toString(); },
                                     kCallState);
            if (auto runtime = runtimeManager()) runtime->stopBackgroundTask(backgroundTaskName(callUuid));
        });
    }
    SIPLogger::shared().info(
        [&] {
            return std::string("Callstate: Hold: ") + (call->isHold() ? "true" : "false") + " state " +
                   std::to_string(static_cast<int>(call->inviteState()));
        },
        kCallState);
    checkForActiveCalls();
    call->resolvePendingCompletions();
    return 1;
}

}  // namespace sip
