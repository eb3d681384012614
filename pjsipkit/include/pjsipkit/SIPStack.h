#pragma once
// The narrow interface between the SIP layer and its engine: start, stop and
// step it, play its tones. One production implementation (LinphoneStack);
// tests of the start logic use fakes. Every operation runs on the SIP worker
// thread.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPServiceManager.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sip {

struct SIPStackConfiguration {
    std::string stunHost;         // empty: no STUN
    std::string rootCAListPath;   // empty: the system's trust store
    std::int32_t logLevel = 4;    // engine level 0..6
    std::string appName;
    bool useIPv6 = false;
    std::int32_t poolSize = 1000;  // kept for callers; the engine sizes its own memory
    // Transport state reports of the engine (port, transport, state 0..3).
    std::function<void(std::uint32_t, const std::shared_ptr<StackTransport>&, int)> onTransportState;
};

// An account as the account manager hands it to the engine. Texts are the
// raw parts; the engine builds its addresses from them (the user part
// escaped), never by pasting them into a URI text.
struct StackAccountParams {
    std::string user;
    std::string host;         // a host name or an IP literal, no port
    std::uint16_t port = 0;   // 0: the transport's default
    bool tls = false;         // else TCP
    std::string authUser;
    std::string password;
    std::string realm;        // empty or "*": any realm
    std::uint32_t expires = 600;
    bool srtpRequired = false;
    bool stun = false;
    bool ipv6 = false;
};

// The engine's view of one account, in the shape the account model reads.
struct StackAccountInfo {
    static constexpr std::uint32_t kExpiresNotSpecified = 0xFFFFFFFFu;
    bool isDefault = false;
    std::string accountUri;
    bool hasRegistration = false;  // registration is wanted for the account
    std::uint32_t expires = kExpiresNotSpecified;  // none while nothing is registered
    int status = 0;                // SIP status of the last REGISTER answer
    int lastError = 0;             // engine error of the last registration (0: none)
    std::string statusText;
    std::string onlineStatusText;
};

// One call as the engine reports it.
struct StackCallInfo {
    std::int32_t callId = -1;
    bool incoming = false;          // the local side answers the INVITE
    std::int32_t accountId = -1;    // the layer's account id; -1 when unknown
    std::string remoteInfo;         // display name and address of the remote party
    std::string sipCallId;          // the dialog's Call-ID
    std::int32_t engineState = 0;   // the engine's call state
    std::int32_t lastStatus = 0;    // last SIP status code of the call
    bool onHold = false;            // media held locally or by the remote side
    double connectDuration = 0;     // seconds since the call connected; 0 before
};

// How a call ended, as far as the engine tells. The engine reports no
// transactions: a BYE or CANCEL is known from the end of the call.
struct StackCallEnd {
    bool ended = false;
    bool byeSeen = false;      // the established call ended by a BYE (either side)
    bool cancelSeen = false;   // the unanswered call ended by a CANCEL (either side)
    std::string reason;        // the Reason header of the request, rebuilt; empty when none
};

class SIPStack {
public:
    virtual ~SIPStack() = default;
    // Creates and starts the engine. A failure leaves nothing running.
    virtual Result<void> start(const SIPStackConfiguration& configuration) = 0;
    // Stops and frees the engine; nothing happens when it does not run.
    virtual void destroy() = 0;
    // One engine step; true while calls exist.
    virtual bool iterate() = 0;
    // The engine's own sockets (listeners and SIP connections), for the
    // worker to sleep on while idle; none: the worker steps at its idle pace.
    virtual std::vector<int> socketDescriptors() const { return {}; }
    // Keypad and signal tones 0..13 on the local sound device, looping
    // with their cadence; other indexes are ignored.
    virtual void playTone(int index) = 0;
    virtual void stopTone(int index) = 0;
    // Answers an incoming call provisionally with 180 Ringing.
    virtual void startRingCall(LinphoneCall* call) = 0;
    // The engine for the managers; null when not running.
    virtual LinphoneCore* core() const = 0;

    // Accounts, keyed by the layer's own small ids (the lowest free one is
    // used; ids of a stopped engine are gone with it). Engines without
    // accounts keep these defaults.
    // Adds an account without registering it; it becomes the default account.
    virtual Result<std::int32_t> addAccount(const StackAccountParams& /*params*/) {
        return Result<std::int32_t>::failure(SIPError::pjError(-1));
    }
    virtual bool accountIsValid(std::int32_t /*id*/) const { return false; }
    virtual Result<StackAccountInfo> accountInfo(std::int32_t /*id*/) const {
        return Result<StackAccountInfo>::failure(SIPError::Code::invalidAccountId);
    }
    // Asks for (renew) or withdraws (Expires 0) the registration; 0 when the
    // request was taken, else an engine status.
    virtual std::int32_t setRegistration(std::int32_t /*id*/, bool /*renew*/) { return -1; }
    // Removes the account without an unregistration of its own; 0 or a status.
    virtual std::int32_t removeAccount(std::int32_t /*id*/) { return -1; }
    // -1 when there is none.
    virtual std::int32_t defaultAccountId() const { return -1; }
    virtual std::vector<std::int32_t> accountIds() const { return {}; }
    // The id of an engine account, -1 when unknown.
    virtual std::int32_t accountIdOf(LinphoneAccount* /*account*/) const { return -1; }

    // Calls, keyed by the layer's own integer ids (never reused while the
    // engine runs). Engines without calls keep these defaults.
    // The ids of the engine's current calls, in the engine's order.
    virtual Result<std::vector<std::int32_t>> callIds() const {
        return Result<std::vector<std::int32_t>>::failure(SIPError::pjError(-1));
    }
    // What the engine knows of one call; none for an unknown id.
    virtual std::optional<StackCallInfo> callInfo(std::int32_t /*callId*/) const { return std::nullopt; }
    // The id of an engine call, -1 when there is none.
    virtual std::int32_t callIdOf(LinphoneCall* /*call*/) { return -1; }
    // "sip:" + user + "@" + host + ";transport=TCP|TLS", the user part
    // escaped by the engine; refused when the engine cannot read the result.
    virtual Result<std::string> callUri(const std::string& /*user*/, const std::string& /*host*/, bool /*tls*/) const {
        return Result<std::string>::failure(SIPError::Code::invalidSIPUri);
    }
    // Places a call from the account to `uri`; the new call's id.
    virtual Result<std::int32_t> makeCall(std::int32_t /*accountId*/, const std::string& /*uri*/, bool /*audio*/) {
        return Result<std::int32_t>::failure(SIPError::pjError(-1));
    }
    // 200 accepts an incoming call; 300..699 declines it with that code.
    virtual Result<void> answerCall(std::int32_t /*callId*/, int /*code*/) {
        return Result<void>::failure(SIPError::Code::invalidCallId);
    }
    // Ends a call: a final answer `code` for an unanswered incoming call,
    // CANCEL or BYE otherwise (0: the engine chooses).
    virtual Result<void> hangupCall(std::int32_t /*callId*/, int /*code*/) {
        return Result<void>::failure(SIPError::Code::invalidCallId);
    }
    // A re-INVITE of a running call with a fresh contact and fresh media.
    virtual Result<void> reinviteCall(std::int32_t /*callId*/) {
        return Result<void>::failure(SIPError::Code::invalidCallId);
    }
    // 180 Ringing for an incoming call.
    virtual void ringCall(std::int32_t /*callId*/) {}
    // A header of the call's received INVITE (or of the remote side's last
    // answer for an outgoing call), at full length; none when absent.
    virtual std::optional<std::string> callHeader(std::int32_t /*callId*/, const std::string& /*name*/) const {
        return std::nullopt;
    }
    // What the engine knows of how the call ended.
    virtual StackCallEnd callEnd(std::int32_t /*callId*/) const { return {}; }
    // A text dump of the call with its media statistics; empty when unknown.
    virtual std::string callDump(std::int32_t /*callId*/) const { return {}; }
};

}  // namespace sip
