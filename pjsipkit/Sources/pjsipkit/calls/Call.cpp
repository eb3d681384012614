/*
 * Holds the state of one call behind mutex_ and keeps it current from the engine. refreshInfos
 * moves to the worker thread, refreshFromStack looks the call up by its id, and the overload
 * taking a StackCallInfo copies the values over and reparses the remote party. The helpers below
 * derive answers such as ringing, active or ended from that state. mutex_ must be recursive,
 * because several methods call another locking method while they hold it.
 */
#include <pjsipkit/calls/Call.h>

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/calls/CallParser.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace sip {

namespace {
constexpr const char* kFile = "Call";
}

// Seconds since the epoch as a double, fraction included; connect times are kept in the same unit.
double CallEnvironment::systemNow() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// Without a given uuid the call gets a random one, so uuid_ is usable from the start.
Call::Call(std::int32_t callId, std::optional<UUID> uuid, std::optional<std::string> startNumber,
           std::shared_ptr<const CallEnvironment> environment)
    : callId_(callId),
      environment_(std::move(environment)),
      uuid_(uuid ? *uuid : UUID::random()),
      number_(startNumber.value_or("")) {}

double Call::now() const {
    return environment_ && environment_->now ? environment_->now() : CallEnvironment::systemNow();
}

// Getters return a copy made under the lock, so a caller never holds a reference into state that
// another thread may change. Two getter calls in a row are two separate locks and can see
// different states.
#define SIP_LOCKED_GET(type, getter, field) \
    type Call::getter() const {             \
        std::lock_guard lock(mutex_);       \
        return field;                       \
    }
#define SIP_LOCKED_SET(type, setter, field) \
    void Call::setter(type value) {         \
        std::lock_guard lock(mutex_);       \
        field = std::move(value);           \
    }
// Fields with a getter but no setter here, such as inviteState, status or isHold, are written by
// the refresh methods.
SIP_LOCKED_GET(UUID, uuid, uuid_)
SIP_LOCKED_SET(UUID, setUuid, uuid_)
SIP_LOCKED_GET(std::optional<UUID>, uciCallID, uciCallID_)
SIP_LOCKED_SET(std::optional<UUID>, setUciCallID, uciCallID_)
SIP_LOCKED_GET(CallInviteState, inviteState, inviteState_)
SIP_LOCKED_GET(std::string, number, number_)
SIP_LOCKED_SET(std::string, setNumber, number_)
SIP_LOCKED_GET(std::string, name, name_)
SIP_LOCKED_SET(std::string, setName, name_)
SIP_LOCKED_GET(int, status, status_)
SIP_LOCKED_GET(std::optional<std::int32_t>, accountID, accountID_)
SIP_LOCKED_GET(std::optional<CallAccount>, account, account_)
SIP_LOCKED_SET(std::optional<CallAccount>, setAccount, account_)
SIP_LOCKED_GET(bool, incoming, incoming_)
SIP_LOCKED_GET(bool, isHold, isHold_)
SIP_LOCKED_GET(bool, isHeldLocally, heldLocally_)
SIP_LOCKED_GET(std::string, sipCallID, sipCallID_)
SIP_LOCKED_GET(std::optional<HeaderMap>, additionalHeaders, additionalHeaders_)
SIP_LOCKED_SET(std::optional<HeaderMap>, setAdditionalHeaders, additionalHeaders_)
SIP_LOCKED_GET(HeaderMap, callStateHeaders, callStateHeaders_)
SIP_LOCKED_GET(std::optional<std::string>, pAssertedIdentity, pAssertedIdentity_)
SIP_LOCKED_GET(bool, accepted, accepted_)
SIP_LOCKED_SET(bool, setAccepted, accepted_)
SIP_LOCKED_GET(bool, supressRingback, supressRingback_)
SIP_LOCKED_SET(bool, setSupressRingback, supressRingback_)
SIP_LOCKED_GET(bool, callEndedByUser, callEndedByUser_)
SIP_LOCKED_SET(bool, setCallEndedByUser, callEndedByUser_)
SIP_LOCKED_GET(bool, didReset, didReset_)
SIP_LOCKED_SET(bool, setDidReset, didReset_)
SIP_LOCKED_GET(bool, autoAnswer, autoAnswer_)
SIP_LOCKED_SET(bool, setAutoAnswer, autoAnswer_)
SIP_LOCKED_GET(bool, didReceiveCancel, didReceiveCancel_)
SIP_LOCKED_SET(bool, setDidReceiveCancel, didReceiveCancel_)
SIP_LOCKED_GET(bool, didReceiveBye, didReceiveBye_)
SIP_LOCKED_SET(bool, setDidReceiveBye, didReceiveBye_)
SIP_LOCKED_GET(bool, wasTransfered, wasTransfered_)
SIP_LOCKED_SET(bool, setWasTransfered, wasTransfered_)
SIP_LOCKED_GET(bool, needSpeedClose, needSpeedClose_)
SIP_LOCKED_SET(bool, setNeedSpeedClose, needSpeedClose_)
SIP_LOCKED_GET(std::optional<CallInviteState>, inviteStateReportedToCallKit, inviteStateReportedToCallKit_)
SIP_LOCKED_SET(std::optional<CallInviteState>, setInviteStateReportedToCallKit, inviteStateReportedToCallKit_)
SIP_LOCKED_GET(std::optional<double>, connectDateForCallKit, connectDateForCallKit_)
SIP_LOCKED_SET(std::optional<double>, setConnectDateForCallKit, connectDateForCallKit_)
SIP_LOCKED_GET(Call::Completion, holdCompletion, holdCompletion_)
SIP_LOCKED_SET(Call::Completion, setHoldCompletion, holdCompletion_)
SIP_LOCKED_GET(Call::Completion, unholdCompletion, unholdCompletion_)
SIP_LOCKED_SET(Call::Completion, setUnholdCompletion, unholdCompletion_)
SIP_LOCKED_GET(bool, callMarkedAsEnded, callMarkedAsEnded_)
#undef SIP_LOCKED_GET
#undef SIP_LOCKED_SET

void Call::mergeCallStateHeaders(const HeaderMap& headers) {
    // Headers with the same name are overwritten and the rest stay, so headers from earlier
    // messages of the call remain readable.
    std::lock_guard lock(mutex_);
    for (const auto& [name, value] : headers) callStateHeaders_[name] = value;
}

// The parse runs under the same lock, so no reader sees the new identity with the old number. An
// empty or missing value makes the parse fall back to the remote info.
void Call::setPAssertedIdentity(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    pAssertedIdentity_ = std::move(value);
    parseNumberAndNameFromInfoNew();
}

void Call::resolvePendingCompletions() {
    Completion hold, unhold;
    {
        // Each completion is moved out and its field cleared in one step under the lock, so two
        // threads arriving together can't both call it.
        std::lock_guard lock(mutex_);
        // A hold or unhold under way settles neither completion. Our own
        // hold is what they wait for: an unhold is done while the peer still
        // holds the call.
        if (holdCompletion_ && heldLocally_ && mediaSettled_) hold = std::exchange(holdCompletion_, nullptr);
        if (unholdCompletion_ && !heldLocally_ && mediaSettled_) unhold = std::exchange(unholdCompletion_, nullptr);
    }
    // Completed outside the lock: a completion may read the call.
    if (hold) hold->call(Result<void>::success());
    if (unhold) unhold->call(Result<void>::success());
}

// With a connect time of 940 and a clock at 1000 this gives 60; a call that never connected gives
// 0.
double Call::connectDuration() const {
    std::lock_guard lock(mutex_);
    return connectTimeIntervalSince1970_ ? now() - *connectTimeIntervalSince1970_ : 0.0;
}

// A hold by either side makes this false, as isHold_ doesn't tell who holds; isHeldLocally does.
bool Call::isCallAktiv() const {
    std::lock_guard lock(mutex_);
    return connectTimeIntervalSince1970_ && now() - *connectTimeIntervalSince1970_ > 0 && !isHold_;
}

// Not a plain query: once the state is disconnected the end is latched in callMarkedAsEnded_, so a
// later state change can't make the call look alive again. That path also clears needSpeedClose_,
// whereas a call ended through markCallEnded keeps the value given there.
bool Call::callEnded() {
    std::lock_guard lock(mutex_);
    if (callMarkedAsEnded_) SIPLogger::shared().info([] { return "Call Marked As Ended"; }, "callEnded");
    if (inviteState_ == CallInviteState::disconnected) {
        SIPLogger::shared().info([] { return "Invite State is Disconnected"; }, "callEnded");
        callMarkedAsEnded_ = true;
        needSpeedClose_ = false;
        return true;
    }
    return callMarkedAsEnded_;
}

// Only an incoming call rings, and a connect time in the past rules ringing out even if the invite
// state still lags behind.
bool Call::shouldRing() const {
    std::lock_guard lock(mutex_);
    if (!incoming_) return false;
    if (connectTimeIntervalSince1970_ && now() - *connectTimeIntervalSince1970_ > 0) return false;
    return inviteState_ == CallInviteState::calling || inviteState_ == CallInviteState::incoming ||
           inviteState_ == CallInviteState::early;
}

bool Call::completedElseWhere() const {
    std::string reason;
    {
        std::lock_guard lock(mutex_);
        auto found = callStateHeaders_.find("Reason");
        if (found == callStateHeaders_.end()) return false;
        reason = found->second;
    }
    // The comparison ignores case. "SIP;cause=200;text=..." matches by its start whatever the text
    // says, while "call completed elsewhere" may stand anywhere in the value.
    std::transform(reason.begin(), reason.end(), reason.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return reason.find("call completed elsewhere") != std::string::npos || reason.rfind("sip;cause=200", 0) == 0;
}

std::string Call::description() const {
    std::lock_guard lock(mutex_);
    return "<Call id=" + std::to_string(callId_) + " number=" + number_ +
           " inviteSTate=" + callInviteStateName(inviteState_) + " internalUUID: " + uuid_.toString() + ">";
}

// Sets the end without touching inviteState_; from then on refreshInfos() returns at once and the
// last known values stay.
void Call::markCallEnded(bool speedClose) {
    std::lock_guard lock(mutex_);
    callMarkedAsEnded_ = true;
    needSpeedClose_ = speedClose;
}

void Call::setUserInfo(std::optional<std::any> value, const std::string& key) { userInfo_.set(key, std::move(value)); }

Result<void> Call::refreshInfos() {
    if (callMarkedAsEnded()) {
        SIPLogger::shared().info([] { return "Will not refresh Infos of Call. Call is marked as ended already"; },
                                 "refreshInfos()");
        return Result<void>::success();
    }
    // On the worker thread the refresh runs inline; from other threads the caller blocks until the
    // worker has run it.
    if (SIPDispatch::shared().isWorkerThread()) {
        refreshFromStack();
        return Result<void>::success();
    }
    // The shared pointer keeps the call alive while the work is queued. It needs a Call owned by a
    // shared_ptr; otherwise shared_from_this throws.
    auto self = shared_from_this();
    auto ran = SIPDispatch::runOnWorkerThreadAndWait([self] { self->refreshFromStack(); });
    if (!ran) {
        SIPLogger::shared().error([&] { return "Could not refresh the call: " + ran.error().description(); },
                                  "refreshInfos()");
    }
    return ran;
}

// No stack, a failed query or an empty id list leaves the call as it was. A list with entries but
// no readable info for this id marks the call as ended.
void Call::refreshFromStack() {
    SIPStack* stack = environment_ && environment_->stack ? environment_->stack() : nullptr;
    if (!stack) return;
    auto ids = stack->callIds();
    if (!ids || ids.value().empty()) return;
    for (std::int32_t id : ids.value()) {
        if (id != callId_) continue;
        if (auto info = stack->callInfo(id)) {
            refreshInfos(*info);
            return;
        }
    }
    SIPLogger::shared().warning([] { return "Mark Call as ended. Call not found for Refresh"; }, "refreshInfos()");
    std::lock_guard lock(mutex_);
    callMarkedAsEnded_ = true;
    needSpeedClose_ = false;
}

void Call::refreshInfos(const StackCallInfo& info) {
    std::optional<CallAccount> found;
    // The accounts are searched before mutex_ is taken, so the account code doesn't run under the
    // call's lock.
    const bool needsAccount = !account();
    if (needsAccount && environment_ && environment_->accounts) {
        for (const auto& candidate : environment_->accounts->allAccounts()) {
            if (candidate.accountId == info.accountId) found = candidate;  // the last match wins
        }
    }
    std::lock_guard lock(mutex_);
    removeInfo_ = info.remoteInfo.empty() ? std::nullopt : std::optional<std::string>(info.remoteInfo);
    isHold_ = info.onHold;
    mediaSettled_ = info.mediaSettled;
    // While a hold or unhold is under way the old value stays, and it changes only with a settled
    // state. Paused gives onHold without heldByRemote, so true; paused by the remote side gives
    // false.
    if (info.mediaSettled) heldLocally_ = info.onHold && !info.heldByRemote;
    incoming_ = info.incoming;
    const CallInviteState state = callInviteStateForEngineState(info.engineState);
    if (info.connectDuration > 0) {
        // The start is worked back from the engine's duration: a clock at 1000 and a duration of
        // 12 give 988.
        connectTimeIntervalSince1970_ = now() - info.connectDuration;
    } else if (state == CallInviteState::connecting || state == CallInviteState::confirmed) {
        SIPLogger::shared().warning(
            [] { return "Will Set connection Time to now. because duration is 0 but state is connecting or confirmed"; },
            "refreshInfos(with:)");
        // An earlier start is kept, so repeated refreshes with a duration of 0 don't push the
        // connect time forward.
        if (!connectTimeIntervalSince1970_) connectTimeIntervalSince1970_ = now();
    }
    inviteState_ = state;
    status_ = info.lastStatus;
    accountID_ = info.accountId;
    // Checked again under the lock, because setAccount may have run since the search; an account
    // set there wins.
    if (!account_ && found) account_ = found;
    sipCallID_ = info.sipCallId;
    // Has to follow the assignment of removeInfo_, which it reads when there is no asserted
    // identity.
    parseNumberAndNameFromInfoNew();
}

// Changes the invite state alone; a number outside 1 to 6 sets it to null.
void Call::applyInviteState(std::int32_t stackNumber) {
    std::lock_guard lock(mutex_);
    inviteState_ = callInviteStateFromStackNumber(stackNumber);
}

void Call::parseNumberAndNameFromInfoNew() {
    std::lock_guard lock(mutex_);
    // A non-empty asserted identity takes precedence over the remote info from the engine.
    const std::string source = pAssertedIdentity_ && !pAssertedIdentity_->empty() ? *pAssertedIdentity_
                                                                                    : removeInfo_.value_or("");
    // Parsing again only when the source text changes keeps a number or name set through setNumber
    // or setName from being overwritten by each refresh.
    if (parsedRemoteInfo_ && *parsedRemoteInfo_ == source) {
        SIPLogger::shared().info([] { return "Already Parsed this info"; }, "parseNumberAndNameFromInfoNew()");
        return;
    }
    const ParsedRemoteParty parsed = CallParser::parse(source);
    name_ = parsed.name;
    number_ = parsed.number;
    parsedRemoteInfo_ = source;
}

}  // namespace sip
