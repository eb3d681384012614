#pragma once
// The call manager of the SIP layer: the call registry keyed by the stack's
// call ids, outgoing and incoming calls, answer, decline and hang-up, the
// engine's call events and the call dumps.
//
// Engine work runs on the SIP worker thread. Operations with a completion
// queue their work there (never inline, also when called on the worker) and
// complete on the worker. The engine's events arrive on the worker and call
// the delegate there.

#include <pjsipkit/SIPServiceManager.h>
#include <platform/SynchronizedDictionary.h>
#include <pjsipkit/UUID.h>
#include <pjsipkit/calls/Call.h>
#include <pjsipkit/calls/CallMediaHooks.h>
#include <pjsipkit/calls/SIPCallManagerDelegate.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sip {

class SIPCallManager : public CoreSIPCallManager, public std::enable_shared_from_this<SIPCallManager> {
public:
    using CallPtr = std::shared_ptr<Call>;
    using CallList = std::vector<CallPtr>;

    // The process's manager on the shared user agent's engine.
    static std::shared_ptr<SIPCallManager> shared();
    // A manager on its own environment (tests, or a program with its own agent).
    static std::shared_ptr<SIPCallManager> create(CallEnvironment environment);

    std::shared_ptr<SIPCallManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SIPCallManagerDelegate> delegate);
    void setAccountDirectory(std::shared_ptr<CallAccountDirectory> accounts);
    void setMediaHooks(CallMediaHooks hooks);

    // Registry.
    bool isOneCallActive() const { return isOneCallActive_.load(); }
    void checkForActiveCalls();
    // The registered call of `id`, or (forceNew, or none registered) a new
    // one refreshed from the engine; none when the engine does not know the id.
    CallPtr createCall(std::int32_t id, std::optional<UUID> uuid, bool forceNew,
                       std::optional<std::string> number = std::nullopt);
    CallList cachedCallList() const;
    // The engine's calls as registered objects. A call whose information
    // cannot be read is left out (the others are still listed).
    CallList internal_listAllCalls();
    void listAllCalls(std::function<void(CallList)> completion);
    void listAllActiveCalls(std::function<void(CallList)> completion);
    void call(UUID uuid, std::function<void(CallPtr)> completion);
    // The number of calls the engine lists, ended or not.
    void listAllCallNumber(std::function<void(std::uint64_t)> completion);

    // After a network change: a re-INVITE (new contact, new media) for every
    // active call. Completes on the main queue 1.5 s later with the number of
    // connected calls not on hold, or with the engine's last refusal.
    void reinviteActiveCalls(std::function<void(Result<int>)> completion);
    void reinviteAllActiveCalls();

    // External calls.
    void addExternalCall(UUID uuid);
    bool removeExternalCall(UUID uuid);
    bool isOneExternalCallRegistered() const { return isOneExternalCallRegistered_.load(); }
    void setIsOneExternalCallRegistered(bool value);

    std::optional<double> lastCallDate() const;
    void setLastCallDate(std::optional<double> secondsSince1970);

    // Stored headers per call id.
    void setCallHeaders(const HeaderMap& headers, const Call& call);
    void removeCallHeader(const Call& call);
    void fillCallHeaders(Call& call);

    // Outgoing calls. `headers` are sent with the INVITE; a name that is not
    // a header token or a value with a line break refuses the call.
    void initiateCall(const std::string& number, std::optional<CallAccount> account, const HeaderMap& headers,
                      bool supressAudio, std::optional<UUID> uuid, std::function<void(Result<CallPtr>)> completion);
    // The call URI of a number on the account's server (worker thread).
    Result<std::string> generateUri(const std::optional<CallAccount>& account, const std::string& number);

    // Answer, decline and hang-up.
    void answer(CallPtr call, std::function<void(Result<void>)> completion);
    // Default code 486.
    void decline(CallPtr call, std::optional<std::uint32_t> statusCode, std::function<void(bool)> completion);
    // Default code: 487 for a call that never connected, else the engine's choice.
    void hangup(CallPtr call, std::optional<std::uint32_t> statusCode, std::function<void(bool)> completion);
    void hangupAllCalls(CallPtr except = nullptr);

    // Dumps every ended call not dumped before (when dumps are enabled).
    void createCallDumps() override;

    // CoreSIPCallManager: the engine's events (SIP worker thread).
    int onIncomingCall(LinphoneAccount* account, LinphoneCall* call) override;
    int onCallState(LinphoneCall* call) override;
    int onCallState(LinphoneCall* call, int state, const std::string& message) override;
    // True when a ring-back tone is wanted for the call (the engine glue
    // plays it on 180): not for calls placed with suppressed audio.
    bool shouldRingBackForCall(LinphoneCall* call) override;

    // The same events by call id (tests of the event logic use these).
    int handleIncomingCall(std::int32_t accountId, std::int32_t callId);
    void keepAPlaceForTheNextCall(std::int32_t newCallId);
    int handleCallState(std::int32_t callId, bool withEvent);

    explicit SIPCallManager(CallEnvironment environment);

    // Hold, transfer and conference. A hold or unhold completes when the
    // call is seen (not) held, or with SIPError timeout after 5 s; the
    // completion may run on the worker or the main queue. Holding a group
    // holds the conference partners first, the call last, one after another.
    using VoidCompletion = std::function<void(Result<void>)>;
    static constexpr double kHoldTimeout = 5.0;
    // Unhold rounds before a join gives up with SIPError timeout.
    static constexpr int kConferenceUnholdAttempts = 3;
    static constexpr double kConferenceUnholdRetryDelay = 0.5;  // seconds between unhold attempts
    void hold(CallPtr call, VoidCompletion completion);
    // The application passes allowOtherUnhold false: the other calls are held first.
    void unhold(CallPtr call, bool allowOtherUnhold, VoidCompletion completion);
    void holdAllCalls(CallPtr except, VoidCompletion completion);
    void transfer(CallPtr call, const std::string& number, VoidCompletion completion);
    void attendedTransfer(CallPtr call, CallPtr secondCall, VoidCompletion completion);
    void unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion);
    // The call's conference partners in conference order, then the call.
    static CallList callGroup(const CallPtr& call);
    // The engine this manager works on (SIP worker only).
    std::function<SIPStack*()> stackSource() const;

private:
    void holdSingleCall(const CallPtr& call, VoidCompletion completion);
    void unholdSingleCall(const CallPtr& call, VoidCompletion completion);
    void sendHoldRequest(const CallPtr& call, bool hold);
    void holdCalls(CallList calls, VoidCompletion completion);
    void unholdCall(const CallPtr& call, VoidCompletion completion);
    void joinConference(const CallPtr& call, const CallPtr& secondCall, VoidCompletion completion);
    // `resumed`: the call the previous attempt resumed (none at the first).
    void unHoldCallsAndAddToConference(CallPtr call, CallPtr secondCall, VoidCompletion completion, int attempt,
                                       CallPtr resumed);
    // The established calls other than `except` (worker thread), for the
    // holds before a new call or an answer.
    CallList otherEstablishedCalls(std::int32_t except);

    SIPStack* stack() const;
    Result<CallPtr> internalInitiateCall(const std::string& number, const std::optional<CallAccount>& account,
                                         const HeaderMap& headers, bool supressAudio, std::optional<UUID> uuid);
    void internalHangup(const CallPtr& call, std::optional<std::uint32_t> statusCode);
    void hangupOnWorker(const CallPtr& call, std::optional<std::uint32_t> statusCode);
    void afterAnswerCallCheck(const CallPtr& call);
    void cleanupCallList();
    // The bodies of createCall and internal_listAllCalls, on the worker.
    CallPtr createCallOnWorker(std::int32_t id, std::optional<UUID> uuid, bool forceNew,
                               std::optional<std::string> number);
    CallList listCallsOnWorker();
    void endedCallCleanup(const CallPtr& call);
    std::optional<CallAccount> defaultAccount() const;
    std::vector<CallAccount> allAccounts() const;
    std::shared_ptr<const CallEnvironment> environment() const;
    CallMediaHooks mediaHooks() const;
    void playBusyToneIfRefused(const Call& call) const;

    mutable std::mutex mutex_;
    std::shared_ptr<CallEnvironment> environment_;
    std::weak_ptr<SIPCallManagerDelegate> delegate_;
    CallMediaHooks mediaHooks_;
    platform::SynchronizedDictionary<std::int32_t, CallPtr> calls_;
    platform::SynchronizedDictionary<std::string, HeaderMap> callHeadersForCalls_;
    platform::SynchronizedDictionary<UUID, UUID> externalCalls_;
    std::atomic<bool> isOneCallActive_{false};
    std::atomic<bool> isOneExternalCallRegistered_{false};
    std::optional<double> lastCallDate_;
    std::set<std::int32_t> dumpedCalls_;
    // The outgoing call being handed to the engine (SIP worker thread only).
    struct PendingOutgoingCall {
        UUID uuid;
        std::string number;
        bool supressAudio = false;
        std::optional<std::int32_t> callId;  // set by the engine's first report of it
    };
    std::optional<PendingOutgoingCall> pendingOutgoing_;
};

}  // namespace sip
