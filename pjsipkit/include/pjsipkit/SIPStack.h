#pragma once
// The narrow interface between the SIP layer and its engine: start, stop and
// step it, play its tones. One production implementation (LinphoneStack);
// tests of the start logic use fakes. Every operation runs on the SIP worker
// thread.

#include <pjsipkit/Result.h>
#include <pjsipkit/SIPServiceManager.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // The account's SIP instance (a UUID text) its contact carries; empty:
    // the engine's own, new at every start.
    std::string instanceId;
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
    bool heldByRemote = false;      // on hold by the remote side only, not by us
    double connectDuration = 0;     // seconds since the call connected; 0 before
    // False while a hold, unhold or other media update is under way: a
    // pending hold or unhold is settled by neither state then.
    bool mediaSettled = true;
};

// How a call ended, as far as the engine tells. The engine reports no
// transactions: a BYE or CANCEL is known from the end of the call.
struct StackCallEnd {
    bool ended = false;
    bool byeSeen = false;      // the established call ended by a BYE (either side)
    bool cancelSeen = false;   // the unanswered call ended by a CANCEL (either side)
    std::string reason;        // the Reason header of the request, rebuilt; empty when none
};

// One audio codec of the engine. The id is "name/clock rate/channels".
struct StackCodecInfo {
    std::string codecId;
    std::uint8_t priority = 0;  // 0: disabled
    std::string description;
};

// The opus settings as the layer configures them.
struct StackOpusConfig {
    std::uint32_t sampleRate = 48000;
    std::uint32_t channelCount = 1;
    std::uint32_t bitRate = 0;     // 0: the engine's choice
    std::uint32_t complexity = 0;
    std::uint32_t frameTime = 20;  // ms
    std::uint32_t packetLoss = 0;  // expected loss, percent
    bool cbr = false;
};

// A sound device of the engine.
enum class StackAudioDeviceType { unknown, microphone, earpiece, speaker, bluetooth, headset, headphones, other };
struct StackAudioDevice {
    std::string id;
    std::string name;
    StackAudioDeviceType type = StackAudioDeviceType::unknown;
    bool canCapture = false;
    bool canPlay = false;
};

// The state of a presence subscription, numbered as the layer's logs and
// rules know them.
enum class StackSubscriptionState : int {
    null = 0,
    sent = 1,
    accepted = 2,
    pending = 3,
    active = 4,
    terminated = 5,
    unknown = 6,
};

// One presence subscription as the engine reports it.
struct StackBuddyInfo {
    std::string uri;
    // The note of the last presence document (empty: none, or unreadable).
    std::string statusText;
    StackSubscriptionState subState = StackSubscriptionState::null;
    // SIP status that ended the subscription (0: none).
    int subTermCode = 0;
};

// The most calls the stack holds at once; it refuses an INVITE past them
// with 486 itself, before the layer hears of it.
inline constexpr std::size_t kMaxStackCalls = 10;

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
    // A sound file played once on the engine's ring device (the program's
    // ring tone); the handle stops and releases it. None when the engine
    // does not run or the file does not open.
    virtual std::optional<std::int32_t> playSoundFile(const std::filesystem::path& /*file*/) { return std::nullopt; }
    virtual void stopSoundFile(std::int32_t /*sound*/) {}
    // Whether the sound still plays: started, not at its end, not stopped.
    virtual bool soundFilePlaying(std::int32_t /*sound*/) const { return false; }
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
    // The headers `names` of the call, in their order, read in one pass.
    virtual std::vector<std::optional<std::string>> callHeaders(std::int32_t callId,
                                                                const std::vector<std::string>& names) const {
        std::vector<std::optional<std::string>> values;
        values.reserve(names.size());
        for (const auto& name : names) values.push_back(callHeader(callId, name));
        return values;
    }
    // What the engine knows of how the call ended.
    virtual StackCallEnd callEnd(std::int32_t /*callId*/) const { return {}; }
    // A text dump of the call with its media statistics; empty when unknown.
    virtual std::string callDump(std::int32_t /*callId*/) const { return {}; }

    // Media control. Engines without media keep these defaults.
    // Places a call like makeCall, the extra headers sent with the INVITE.
    virtual Result<std::int32_t> makeCallWithHeaders(std::int32_t accountId, const std::string& uri, bool audio,
                                                     const std::vector<std::pair<std::string, std::string>>& headers) {
        if (!headers.empty()) return Result<std::int32_t>::failure(SIPError::pjError(-1));
        return makeCall(accountId, uri, audio);
    }
    // Puts the call on hold (a=sendonly) or takes it off hold; 0-status
    // success means the request went out, not that the peer agreed.
    virtual Result<void> holdCall(std::int32_t /*callId*/) { return Result<void>::failure(SIPError::pjError(-1)); }
    virtual Result<void> unholdCall(std::int32_t /*callId*/) { return Result<void>::failure(SIPError::pjError(-1)); }
    // A blind transfer (REFER) of the call to `uri`.
    virtual Result<void> transferCall(std::int32_t /*callId*/, const std::string& /*uri*/) {
        return Result<void>::failure(SIPError::pjError(-1));
    }
    // An attended transfer: REFER on `callId` with Replaces naming `otherId`.
    virtual Result<void> transferCallToAnother(std::int32_t /*callId*/, std::int32_t /*otherId*/) {
        return Result<void>::failure(SIPError::pjError(-1));
    }
    // Adds the call to the engine conference `conference` (a key of the
    // caller's choice; created with the local user on first use), so that
    // every member hears the others and the local user.
    virtual Result<void> addToConference(std::uintptr_t /*conference*/, std::int32_t /*callId*/) {
        return Result<void>::failure(SIPError::pjError(-1));
    }
    // One DTMF digit on the call (RFC 2833 event).
    virtual Result<void> sendDtmf(std::int32_t /*callId*/, char /*digit*/) {
        return Result<void>::failure(SIPError::pjError(-1));
    }
    // The audio codecs in the engine's order of preference.
    virtual std::vector<StackCodecInfo> codecs() const { return {}; }
    // 0 disables the codec; otherwise enabled, ordered by priority (ties
    // keep the engine's order). 0 or an engine status.
    virtual std::int32_t setCodecPriority(const std::string& /*codecId*/, std::uint8_t /*priority*/) { return -1; }
    // The opus settings; none without opus.
    virtual std::optional<StackOpusConfig> opusConfig() const { return std::nullopt; }
    virtual Result<void> setOpusConfig(const StackOpusConfig& /*config*/) {
        return Result<void>::failure(SIPError::pjError(-1));
    }
    // Software levels of the local microphone and playback (linear factors;
    // a microphone level of 0 mutes the microphone).
    virtual void setCaptureLevel(float /*level*/) {}
    virtual void setPlaybackLevel(float /*level*/) {}
    // The sound devices and the ones in use: a call's, or without a call the
    // ones the next call takes.
    virtual std::vector<StackAudioDevice> audioDevices() const { return {}; }
    virtual std::optional<std::string> inputDevice() const { return std::nullopt; }
    virtual std::optional<std::string> outputDevice() const { return std::nullopt; }
    // For the calls in progress only (a route override during a call).
    virtual void setInputDevice(const std::string& /*id*/) {}
    virtual void setOutputDevice(const std::string& /*id*/) {}
    // The user's choice: for the calls in progress and every later call.
    virtual void chooseInputDevice(const std::string& id) { setInputDevice(id); }
    virtual void chooseOutputDevice(const std::string& id) { setOutputDevice(id); }
    // Called when the engine's device list or devices in use change.
    virtual void setAudioDevicesChanged(std::function<void(int reason)> /*observer*/) {}
    // Presence subscriptions ("buddies"), keyed by the layer's own ids: an
    // id is never handed out twice in the process, so a report for a deleted
    // buddy can never reach another number. Engines without presence keep
    // these defaults.
    // The buddy watching `uri` (compared as the text it was added with); -1 when none.
    virtual std::int32_t buddyFind(const std::string& /*uri*/) const { return -1; }
    // Adds a buddy for `uri` from the account (-1: the default account) and
    // subscribes to its presence at once; the new id.
    virtual Result<std::int32_t> buddyAdd(std::int32_t /*accountId*/, const std::string& /*uri*/) {
        return Result<std::int32_t>::failure(SIPError::pjError(-1));
    }
    // Subscribes again (true) or ends the subscription (false, Expires 0);
    // 0 when the request was taken, else an engine status.
    virtual std::int32_t buddySubscribe(std::int32_t /*buddyId*/, bool /*subscribe*/) { return -1; }
    // What the engine knows of the buddy; none for an unknown id.
    virtual std::optional<StackBuddyInfo> buddyInfo(std::int32_t /*buddyId*/) const { return std::nullopt; }
    virtual bool buddyIsValid(std::int32_t /*buddyId*/) const { return false; }
    // Forgets the buddy (ending its subscription first when it still runs); 0 or a status.
    virtual std::int32_t buddyDelete(std::int32_t /*buddyId*/) { return -1; }
};

}  // namespace sip
