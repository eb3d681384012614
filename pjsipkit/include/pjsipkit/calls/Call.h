#pragma once
// The SIP layer's record of one call: its engine state, invite state, remote
// name and number, flags set by the call operations and events, headers,
// pending hold completions and free user information. It refreshes itself
// from the engine through its environment. Every member is safe to use from
// any thread; a refresh applies its changes under the call's lock at once.

#include <pjsipkit/SIPStack.h>
#include <pjsipkit/SIPTimeoutableCompletion.h>
#include <platform/SynchronizedDictionary.h>
#include <pjsipkit/UUID.h>
#include <pjsipkit/calls/CallAccount.h>
#include <pjsipkit/calls/CallInviteState.h>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class CallConference;

// The user-info key of a call's start date (a std::chrono::system_clock::time_point).
inline constexpr const char* kKeyStartDate = "kKeyStartDate";

using HeaderMap = std::map<std::string, std::string>;

// What calls and the call manager reach the engine, the accounts and the time through.
struct CallEnvironment {
    // The running engine; null when none runs. Used on the SIP worker only.
    std::function<SIPStack*()> stack;
    // The accounts; null: none known.
    std::shared_ptr<CallAccountDirectory> accounts;
    // Wall-clock seconds since 1970.
    std::function<double()> now;

    static double systemNow();
};

class Call : public std::enable_shared_from_this<Call> {
public:
    using Completion = std::shared_ptr<SIPTimeoutableCompletion<void>>;

    Call(std::int32_t callId, std::optional<UUID> uuid, std::optional<std::string> startNumber,
         std::shared_ptr<const CallEnvironment> environment);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    std::int32_t pjsua_call_id() const { return callId_; }
    UUID uuid() const;
    void setUuid(UUID uuid);
    std::optional<UUID> uciCallID() const;
    void setUciCallID(std::optional<UUID> value);

    CallInviteState inviteState() const;
    std::string number() const;
    void setNumber(std::string value);
    std::string name() const;
    void setName(std::string value);
    int status() const;
    std::optional<std::int32_t> accountID() const;
    std::optional<CallAccount> account() const;
    void setAccount(std::optional<CallAccount> account);
    bool incoming() const;
    // On hold by either side.
    bool isHold() const;
    // On hold because we held it (the peer may hold it too), as the engine
    // last settled it: a media update under way changes nothing yet. A call
    // the peer alone holds is not held by us, and our Hold still holds it.
    bool isHeldLocally() const;
    std::string sipCallID() const;

    std::optional<HeaderMap> additionalHeaders() const;
    void setAdditionalHeaders(std::optional<HeaderMap> headers);
    HeaderMap callStateHeaders() const;
    // Merges header by header (a name already there takes the new value).
    void mergeCallStateHeaders(const HeaderMap& headers);

    std::optional<std::string> pAssertedIdentity() const;
    // Stores the value and derives name and number again.
    void setPAssertedIdentity(std::optional<std::string> value);

#define SIP_CALL_FLAG(getter, setter) \
    bool getter() const;              \
    void setter(bool value);
    SIP_CALL_FLAG(accepted, setAccepted)
    SIP_CALL_FLAG(supressRingback, setSupressRingback)
    SIP_CALL_FLAG(callEndedByUser, setCallEndedByUser)
    SIP_CALL_FLAG(didReset, setDidReset)
    SIP_CALL_FLAG(autoAnswer, setAutoAnswer)
    SIP_CALL_FLAG(didReceiveCancel, setDidReceiveCancel)
    SIP_CALL_FLAG(didReceiveBye, setDidReceiveBye)
    SIP_CALL_FLAG(wasTransfered, setWasTransfered)
    SIP_CALL_FLAG(needSpeedClose, setNeedSpeedClose)
#undef SIP_CALL_FLAG

    std::optional<CallInviteState> inviteStateReportedToCallKit() const;
    void setInviteStateReportedToCallKit(std::optional<CallInviteState> state);
    std::optional<double> connectDateForCallKit() const;
    void setConnectDateForCallKit(std::optional<double> secondsSince1970);

    Completion holdCompletion() const;
    void setHoldCompletion(Completion completion);
    Completion unholdCompletion() const;
    void setUnholdCompletion(Completion completion);
    // Completes the pending hold (held by us) or unhold (not held by us)
    // completion.
    void resolvePendingCompletions();

    // Derived values.
    double connectDuration() const;
    bool isCallAktiv() const;
    // True once ended; reading it in the disconnected state marks the call ended.
    bool callEnded();
    bool shouldRing() const;
    bool completedElseWhere() const;
    std::string description() const;

    void markCallEnded(bool speedClose);
    bool callMarkedAsEnded() const;

    const platform::SynchronizedDictionary<std::string, std::any>& userInfo() const { return userInfo_; }
    // None removes the key.
    void setUserInfo(std::optional<std::any> value, const std::string& key);

    // Refreshes from the engine; on the SIP worker inline, else through it.
    // Fails with SIPError timeout when the SIP worker cannot take the
    // refresh within its wait limit (the call keeps what it knew).
    Result<void> refreshInfos();
    // Applies one record of the engine.
    void refreshInfos(const StackCallInfo& info);
    void applyInviteState(std::int32_t stackNumber);
    void parseNumberAndNameFromInfoNew();

    friend bool operator==(const Call& a, const Call& b) { return a.callId_ == b.callId_; }

    // Conference membership: the call keeps its conference alive; the
    // conference lists its calls without keeping them alive.
    std::shared_ptr<CallConference> conference() const;
    void setConference(std::shared_ptr<CallConference> conference);
    // The block once with the call itself without a conference, else once
    // per listed member, in the conference's order.
    void executeOnAllCallsInConverence(const std::function<void(const std::shared_ptr<Call>&)>& block);

    // DTMF: sends the digits one by one on the SIP worker, each non-silent
    // digit with its local key tone for 0.8 s. The completion gets the
    // outcome of the last character (earlier failures are logged); an
    // empty text fails at once on the calling thread.
    void send(const std::string& dtmf, bool silent, std::function<void(Result<void>)> completion);
    static bool canSend(const std::optional<std::string>& dtmf);
    static bool canSend(std::optional<char> digit);
    // The key tone of a digit (an entry of the tone table); none for other characters.
    static std::optional<int> toneIndex(char digit);
    // What the call reaches the engine through.
    std::shared_ptr<const CallEnvironment> environmentForMedia() const { return environment_; }

private:
    void refreshFromStack();
    double now() const;

    const std::int32_t callId_;
    const std::shared_ptr<const CallEnvironment> environment_;
    mutable std::recursive_mutex mutex_;
    UUID uuid_;
    std::optional<UUID> uciCallID_;
    CallInviteState inviteState_ = CallInviteState::null;
    std::string number_;
    std::string name_;
    int status_ = 0;
    std::optional<std::int32_t> accountID_;
    std::optional<CallAccount> account_;
    bool incoming_ = false;
    bool isHold_ = false;
    bool heldLocally_ = false;
    std::optional<HeaderMap> additionalHeaders_;
    HeaderMap callStateHeaders_;
    bool accepted_ = false;
    bool supressRingback_ = false;
    bool callEndedByUser_ = false;
    std::optional<double> connectDateForCallKit_;
    std::optional<CallInviteState> inviteStateReportedToCallKit_;
    bool didReset_ = false;
    platform::SynchronizedDictionary<std::string, std::any> userInfo_;
    bool autoAnswer_ = false;
    bool didReceiveCancel_ = false;
    bool didReceiveBye_ = false;
    bool wasTransfered_ = false;
    std::optional<std::string> pAssertedIdentity_;
    bool needSpeedClose_ = false;
    std::optional<std::string> parsedRemoteInfo_;
    std::optional<std::string> removeInfo_;
    std::optional<double> connectTimeIntervalSince1970_;
    bool callMarkedAsEnded_ = false;
    std::string sipCallID_;
    Completion holdCompletion_;
    Completion unholdCompletion_;
    bool mediaSettled_ = true;
    std::shared_ptr<CallConference> conference_;
};

}  // namespace sip
