#pragma once
// The engine on liblinphone: core creation and set-up (TCP and TLS on random
// ports, no UDP; IPv6 per setting; root CA list and server-certificate
// checks; STUN through a NAT policy; SRTP offered; the User-Agent text; no
// video), the bridges from the engine's callbacks to the managers of the
// registry, the layer's tones and the ringback.

#include <pjsipkit/SIPStack.h>

#include "RequestGuard.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

typedef struct _LinphonePlayer LinphonePlayer;
typedef struct _LinphoneCallParams LinphoneCallParams;
typedef struct _LinphoneEvent LinphoneEvent;
typedef struct _LinphoneContent LinphoneContent;

namespace sip {

class LinphoneTransport;

class LinphoneStack : public SIPStack {
public:
    struct Options {
        // Engine configuration and data; empty: <XDG data>/calvoria/sip-engine.
        std::filesystem::path folder;
        // Calls without a sound card (tests).
        bool useFiles = false;
        // Listening ports; -1: chosen by the system.
        int tcpPort = -1;
        int tlsPort = -1;
        // The longest an incoming call rings: the PBX gives up on an
        // unanswered call by then (its INVITE time-out), so a call whose
        // CANCEL never came ends too and does not keep the line busy for
        // every later caller.
        int ringLimitSeconds = 120;
    };

    explicit LinphoneStack(Options options);
    ~LinphoneStack() override;

    Result<void> start(const SIPStackConfiguration& configuration) override;
    void destroy() override;
    bool iterate() override;
    std::vector<int> socketDescriptors() const override;
    void playTone(int index) override;
    void stopTone(int index) override;
    std::optional<std::int32_t> playSoundFile(const std::filesystem::path& file) override;
    void stopSoundFile(std::int32_t sound) override;
    bool soundFilePlaying(std::int32_t sound) const override;
    void startRingCall(LinphoneCall* call) override;
    LinphoneCore* core() const override { return core_; }

    Result<std::int32_t> addAccount(const StackAccountParams& params) override;
    bool accountIsValid(std::int32_t id) const override;
    Result<StackAccountInfo> accountInfo(std::int32_t id) const override;
    std::int32_t setRegistration(std::int32_t id, bool renew) override;
    std::int32_t removeAccount(std::int32_t id) override;
    std::int32_t defaultAccountId() const override;
    std::vector<std::int32_t> accountIds() const override;
    std::int32_t accountIdOf(LinphoneAccount* account) const override;

    Result<std::vector<std::int32_t>> callIds() const override;
    std::optional<StackCallInfo> callInfo(std::int32_t callId) const override;
    std::int32_t callIdOf(LinphoneCall* call) override;
    Result<std::string> callUri(const std::string& user, const std::string& host, bool tls) const override;
    Result<std::int32_t> makeCall(std::int32_t accountId, const std::string& uri, bool audio) override;
    Result<void> answerCall(std::int32_t callId, int code) override;
    Result<void> hangupCall(std::int32_t callId, int code) override;
    void ringCall(std::int32_t callId) override;
    Result<void> reinviteCall(std::int32_t callId) override;
    std::optional<std::string> callHeader(std::int32_t callId, const std::string& name) const override;
    std::vector<std::optional<std::string>> callHeaders(std::int32_t callId,
                                                        const std::vector<std::string>& names) const override;
    StackCallEnd callEnd(std::int32_t callId) const override;
    std::string callDump(std::int32_t callId) const override;

    // Buddies: engine "presence" event subscriptions (LinphoneStackBuddies.cpp).
    std::int32_t buddyFind(const std::string& uri) const override;
    Result<std::int32_t> buddyAdd(std::int32_t accountId, const std::string& uri) override;
    std::int32_t buddySubscribe(std::int32_t buddyId, bool subscribe) override;
    std::optional<StackBuddyInfo> buddyInfo(std::int32_t buddyId) const override;
    bool buddyIsValid(std::int32_t buddyId) const override;
    std::int32_t buddyDelete(std::int32_t buddyId) override;
    // Engine callbacks of presence events.
    void onBuddyEventState(LinphoneEvent* event, int state);
    void onBuddyNotify(LinphoneEvent* event, const LinphoneContent* body);

    // The User-Agent text for an application name.
    static std::string userAgentText(const std::string& appName);
    // Engine-wide reset of every SIP connection (new connections, registrations refreshed).
    void resetConnections();
    // A stable small number for a call, for log lines.
    int callNumber(LinphoneCall* call);

    // Engine callbacks (static trampolines find the stack through the core).
    void onCallState(LinphoneCall* call, int state, const char* message);
    void onRegistrationState(LinphoneAccount* account, int state, const char* message);
    // After a registration outcome of the layer's account `id`: a registrar
    // that was `unreachable` gets the next attempt on the account's
    // back-off; an outcome that is no failure resets it.
    void followRegistrationOutcome(std::int32_t id, bool unreachable, bool failed);
    // Tries the registrar's port every half second while the retry of
    // `round` is pending and the port refuses, and retries at once when it
    // takes a connection after it had refused one.
    void watchRegistrar(std::int32_t id, std::uint64_t round, std::string host, std::uint16_t port);
    void retryRegistration(std::int32_t id, std::uint64_t round);

    // Media control (LinphoneStackMedia.cpp).
    // The audio ports of calls (at the engine's set-up).
    void configureMediaPorts();
    // The desktop's default sink and source as the engine's devices.
    void followSoundServerDefaults();
    Result<std::int32_t> makeCallWithHeaders(std::int32_t accountId, const std::string& uri, bool audio,
                                             const std::vector<std::pair<std::string, std::string>>& headers) override;
    Result<void> holdCall(std::int32_t callId) override;
    Result<void> unholdCall(std::int32_t callId) override;
    Result<void> transferCall(std::int32_t callId, const std::string& uri) override;
    Result<void> transferCallToAnother(std::int32_t callId, std::int32_t otherId) override;
    Result<void> addToConference(std::uintptr_t conference, std::int32_t callId) override;
    Result<void> sendDtmf(std::int32_t callId, char digit) override;
    std::vector<StackCodecInfo> codecs() const override;
    std::int32_t setCodecPriority(const std::string& codecId, std::uint8_t priority) override;
    std::optional<StackOpusConfig> opusConfig() const override;
    Result<void> setOpusConfig(const StackOpusConfig& config) override;
    void setCaptureLevel(float level) override;
    void setPlaybackLevel(float level) override;
    std::vector<StackAudioDevice> audioDevices() const override;
    std::optional<std::string> inputDevice() const override;
    std::optional<std::string> outputDevice() const override;
    void setInputDevice(const std::string& id) override;
    void setOutputDevice(const std::string& id) override;
    void chooseInputDevice(const std::string& id) override;
    void chooseOutputDevice(const std::string& id) override;
    void setAudioDevicesChanged(std::function<void(int reason)> observer) override;
    // Media state kept beside the engine: rung calls, INVITE headers of the
    // next call, codec priorities, conferences, the device observer.
    struct MediaState;
    MediaState& media() const;
    void forgetMediaOf(LinphoneCall* call);
    void forgetMedia();
    bool wasRung(LinphoneCall* call) const;
    void markRung(LinphoneCall* call);
    void addInviteHeaders(LinphoneCallParams* params);

private:
    struct Tone;
    // The steps of start, in its order.
    Result<void> prepareFolders();
    void writeToneFiles();
    void awaitToneFiles() const;
    void prepareFactory();
    Result<void> createCore();
    Result<void> configure(const SIPStackConfiguration& configuration);
    Result<void> openListeners(const SIPStackConfiguration& configuration);
    void installCallbacks();
    void disableZrtp();
    void useStunServer(const std::string& stunHost, bool ipv6);
    void releaseFreedMemory();
    std::uint64_t connectionsEndedSeen_ = 0;
    std::optional<std::chrono::steady_clock::time_point> releaseMemoryAt_;
    void setStunServer(const std::string& address);  // empty: STUN off
    void reportTransports(int state);
    void startRingback(LinphoneCall* call);
    void stopRingback(LinphoneCall* call);
    LinphonePlayer* loopingPlayer(const std::filesystem::path& file);
    LinphonePlayer* openedPlayer(const std::filesystem::path& file);

    Options options_;
    std::function<void(std::uint32_t, const std::shared_ptr<StackTransport>&, int)> transportObserver_;
    LinphoneCore* core_ = nullptr;
    std::filesystem::path toneFolder_;
    std::shared_future<void> toneFilesWritten_;  // the tone files of the last start
    std::vector<std::shared_ptr<LinphoneTransport>> transports_;
    std::map<int, LinphonePlayer*> tonePlayers_;
    LinphonePlayer* ringbackPlayer_ = nullptr;
    std::map<std::int32_t, LinphonePlayer*> soundPlayers_;  // sound files played once
    std::int32_t lastSound_ = 0;
    std::map<LinphoneCall*, int> callNumbers_;
    std::map<LinphoneCall*, bool> ringbackCalls_;
    std::map<LinphoneCall*, bool> mediaStarted_;
    // Incoming calls whose INVITE gave a shorter ring time (Expires) than
    // the engine's: when they end unanswered.
    std::map<LinphoneCall*, std::chrono::steady_clock::time_point> ringDeadlines_;
    void noteRingDeadline(LinphoneCall* call);
    // Ends the ringing calls nobody can cancel any more: their INVITE's
    // Expires is past, or the PBX's connection they came on was closed.
    void endRingingCallsThePbxHasLeft();
    struct StackAccount;
    void forgetAccounts();
    std::map<std::int32_t, std::shared_ptr<StackAccount>> accounts_;
    // Whether a request's sender is a registrar of the accounts.
    bool fromRegistrar(const PeerAddress& sender);
    // The far ends of the engine's own connections to servers, with their
    // port; an account's server port (EngineSockets.cpp).
    std::vector<std::pair<std::uint16_t, PeerAddress>> serverConnectionPeers() const;
    static std::uint16_t serverPort(LinphoneAccount* account);
    std::map<std::int32_t, std::set<PeerAddress>> registrarPeers_;
    // Calls by the layer's ids (see callNumber); the engine's call, with
    // the end facts kept from its End state until it is released.
    LinphoneCall* callWithId(std::int32_t callId) const;
    LinphoneAccount* accountWithId(std::int32_t accountId) const;
    bool accountRequiresSrtp(std::int32_t accountId) const;
    int ringbackCount_ = 0;
    std::shared_ptr<std::atomic<bool>> resetPending_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::shared_ptr<MediaState> media_;
    // Call addresses built and read back, by user part, server and
    // transport: each costs the engine two address parses on the worker,
    // and every presence subscribe and unsubscribe asks for one.
    mutable std::mutex builtUrisMutex_;
    mutable std::map<std::tuple<std::string, std::string, bool>, std::string> builtUris_;
    struct Buddy;
    void forgetBuddies();
    bool subscribeBuddy(Buddy& buddy, std::optional<std::int32_t> id = std::nullopt);
    void indexBuddyEvent(std::int32_t id, const Buddy& buddy);
    void releaseBuddyEvent(Buddy& buddy);
    std::shared_ptr<Buddy> buddyOfEvent(const LinphoneEvent* event, std::int32_t& id) const;
    std::map<std::int32_t, std::shared_ptr<Buddy>> buddies_;
    // Every engine report names its event and every add and remove looks a
    // number's address up: with hundreds of watched numbers a walk over the
    // buddies for each made the worker's work grow with the square of them.
    // The address keeps the ids of all its buddies; the lowest is the one
    // found, as the walk found it.
    std::unordered_map<const void*, std::int32_t> buddyByEvent_;
    std::unordered_map<std::string, std::set<std::int32_t>> buddiesByUri_;
    bool buddyCallbacksInstalled_ = false;
};

}  // namespace sip
