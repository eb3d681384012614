#include "LinphoneStack.h"

#include "EngineGrammars.h"
#include "EngineLibraries.h"
#include "EngineLogging.h"
#include "LinphoneStackGlue.h"
#include "ListenerReopen.h"
#include "StunLookup.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPToneTable.h>
#include <pjsipkit/TransportManager.h>

#include <platform/Paths.h>

#include <linphone/core.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace sip {

void glueLog(std::int32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    auto registry = SIPServiceManager::shared();
    if (registry && registry->logManager()) {
        registry->logManager()->logMessage(text, level);
    } else {
        std::string line = text;
        SIPLogger::shared().log(sipLogLevelForStackLevel(level), [&] { return line; }, "", "pj", __LINE__);
    }
}

namespace {

std::shared_ptr<const SIPServiceManager> registry() { return SIPServiceManager::shared(); }

LinphoneStack* stackOf(LinphoneCore* core) {
    return core ? static_cast<LinphoneStack*>(linphone_core_get_user_data(core)) : nullptr;
}

}  // namespace

// The engine's listening transports as the transport manager sees them.
// Shutting one down resets every SIP connection of the engine once.
class LinphoneTransport : public StackTransport {
public:
    LinphoneTransport(std::string info, int addrLen, std::uint32_t port, LinphoneStack* stack,
                      std::weak_ptr<bool> alive, std::shared_ptr<std::atomic<bool>> resetPending)
        : info_(std::move(info)),
          addrLen_(addrLen),
          port_(port),
          stack_(stack),
          alive_(std::move(alive)),
          resetPending_(std::move(resetPending)) {}

    std::optional<std::string> info() const override { return info_; }
    int addrLen() const override { return addrLen_; }
    void addRef() override { ++references_; }
    void decRef() override {
        if (references_.load() > 0) --references_;
    }
    // One reset serves every listener shut down together (a resetAll shuts
    // them all down): it runs once, after the shutdowns asked for it.
    int shutdown() override {
        if (resetPending_->exchange(true)) return 0;
        LinphoneStack* stack = stack_;
        std::weak_ptr<bool> alive = alive_;
        std::shared_ptr<std::atomic<bool>> pending = resetPending_;
        SIPDispatch::async([stack, alive, pending] {
            pending->store(false);
            if (alive.lock()) stack->resetConnections();
        });
        return 0;
    }
    std::uint32_t port() const { return port_; }
    int references() const { return references_.load(); }

private:
    std::string info_;
    int addrLen_;
    std::uint32_t port_;
    LinphoneStack* stack_;
    std::weak_ptr<bool> alive_;
    std::shared_ptr<std::atomic<bool>> resetPending_;
    std::atomic<int> references_{0};
};

// ---------------------------------------------------------------------------
// Engine callbacks: each logs what the stack did and reaches its manager
// through the registry. They run on the SIP worker thread (inside iterate).

namespace {

void onCallStateChanged(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state, const char* message) {
    SIPDispatch::shared().noteActivity();
    if (auto* stack = stackOf(core)) stack->onCallState(call, state, message);
}

void onAccountRegistrationStateChanged(LinphoneCore* core, LinphoneAccount* account, LinphoneRegistrationState state,
                                       const char* message) {
    SIPDispatch::shared().noteActivity();
    if (auto* stack = stackOf(core)) stack->onRegistrationState(account, state, message);
}

void onDtmfReceived(LinphoneCore* core, LinphoneCall* call, int dtmf) {
    if (auto* stack = stackOf(core)) glueLog(4, "Incoming DTMF on call %d: %c", stack->callNumber(call), dtmf);
}

void onTransferStateChanged(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state) {
    auto* stack = stackOf(core);
    if (!stack) return;
    int status = 0;
    bool final = false;
    switch (state) {
        case LinphoneCallOutgoingProgress: status = 100; break;
        case LinphoneCallOutgoingRinging: status = 180; break;
        case LinphoneCallConnected: status = 200; final = true; break;
        case LinphoneCallError: status = 500; final = true; break;
        default: break;
    }
    glueLog(4, "Call %d: transfer status=%d (%s) %s", stack->callNumber(call), status,
            linphone_call_state_to_string(state), final ? "[final]" : "");
    if (state == LinphoneCallConnected) {
        glueLog(4, "Call %d: call transfered successfully, disconnecting call", stack->callNumber(call));
        const LinphoneCallState current = linphone_call_get_state(call);
        if (current != LinphoneCallEnd && current != LinphoneCallReleased && current != LinphoneCallError) {
            linphone_call_terminate(call);
        }
    }
}

void onMessageReceived(LinphoneCore*, LinphoneChatRoom* room, LinphoneChatMessage* message) {
    // Instant messages are not handled by the SIP layer.
    const LinphoneAddress* from = linphone_chat_room_get_peer_address(room);
    char* sender = from ? linphone_address_as_string(from) : nullptr;
    // The body is the sender's private text: only its length is logged.
    const char* body = linphone_chat_message_get_utf8_text(message);
    glueLog(4, "MESSAGE from %s: %zu bytes (%s)", sender ? sender : "", body ? std::strlen(body) : 0,
            glueText(linphone_chat_message_get_content_type(message)).c_str());
    if (sender) bctbx_free(sender);
}

void onIsComposingReceived(LinphoneCore*, LinphoneChatRoom* room) {
    const LinphoneAddress* from = linphone_chat_room_get_peer_address(room);
    char* sender = from ? linphone_address_as_string(from) : nullptr;
    glueLog(4, "IM indication: %s %s", sender ? sender : "",
            linphone_chat_room_is_remote_composing(room) ? "is typing.." : "has stopped typing");
    if (sender) bctbx_free(sender);
}

void onNotifyPresenceReceived(LinphoneCore*, LinphoneFriend* buddy) {
    // Buddies are presence event subscriptions of their own (see
    // LinphoneStackBuddies.cpp); friends only reach the log.
    const LinphoneAddress* address = linphone_friend_get_address(buddy);
    char* uri = address ? linphone_address_as_string(address) : nullptr;
    glueLog(4, "%s status is %s, subscription state is %s", uri ? uri : "",
            linphone_presence_basic_status_to_string(
                linphone_presence_model_get_basic_status(linphone_friend_get_presence_model(buddy))),
            linphone_subscription_state_to_string(linphone_friend_get_subscription_state(buddy)));
    if (uri) bctbx_free(uri);
}

void onSubscriptionStateChanged(LinphoneCore*, LinphoneEvent* event, LinphoneSubscriptionState state) {
    glueLog(4, "Buddy %s: subscription state: %s (event: %s)", glueText(linphone_event_get_name(event)).c_str(),
            linphone_subscription_state_to_string(state), glueText(linphone_event_get_name(event)).c_str());
}

void onNotifyReceived(LinphoneCore*, LinphoneEvent* event, const char* notified, const LinphoneContent* body) {
    if (glueText(notified) != "message-summary") return;
    (void)event;
    glueLog(4, "Received MWI for acc %d:", 0);
    if (body) {
        glueLog(4, " Content-Type: %s/%s", glueText(linphone_content_get_type(body)).c_str(),
                glueText(linphone_content_get_subtype(body)).c_str());
        const char* content = linphone_content_get_utf8_text(body);
        if (content && *content) {
            glueLog(4, " Body:\n%s", content);
            return;
        }
    }
    glueLog(4, "  no message body");
}

void onAudioDeviceChanged(LinphoneCore*, LinphoneAudioDevice* device) {
    glueLog(4, "Turning sound device %s (%s)", device ? "ON" : "OFF",
            device ? glueText(linphone_audio_device_get_device_name(device)).c_str() : "");
}


}  // namespace

// ---------------------------------------------------------------------------

LinphoneStack::LinphoneStack(Options options) : options_(std::move(options)) {
    // Every call into the engine goes through a stack made here.
    loadEngineLibraries();
    if (options_.folder.empty()) options_.folder = platform::xdgDataHome() / "calvoria" / "sip-engine";
}

LinphoneStack::~LinphoneStack() { destroy(); }

std::string LinphoneStack::userAgentText(const std::string& appName) {
    utsname system{};
    std::string info = "Linux";
    if (uname(&system) == 0) info = std::string(system.machine) + "-" + system.sysname + "-" + system.release;
    std::string agent = appName + " PJSUA v" + glueText(linphone_core_get_version()) + " " + info;
    if (agent.size() > 79) agent.resize(79);
    return agent;
}

namespace {

// An unreadable CA list would only show as failed TLS handshakes later:
// refuse the start instead, as an engine that cannot load it would.
Result<void> checkRootCAList(const std::string& path) {
    if (!path.empty()) {
        std::ifstream ca(path);
        if (!ca.good()) {
            const int error = errno ? errno : EACCES;
            glueLog(1, "Cannot read the root CA list %s: %s", path.c_str(), std::strerror(error));
            return Result<void>::failure(SIPError::pjError(error));
        }
    }
    return Result<void>::success();
}

}  // namespace

Result<void> LinphoneStack::start(const SIPStackConfiguration& configuration) {
    if (core_) destroy();
    transportObserver_ = configuration.onTransportState;
    installEngineLogging();
    applyEngineLogLevel(configuration.logLevel);
    glueLog(1, "Startup with LogLevel %d ", configuration.logLevel);
    if (Result<void> readable = checkRootCAList(configuration.rootCAListPath); !readable) return readable;
    if (Result<void> folders = prepareFolders(); !folders) return folders;
    writeToneFiles();
    prepareFactory();
    if (Result<void> created = createCore(); !created) return created;
    loadEngineGrammars();
    linphone_core_clear_accounts(core_);
    linphone_core_clear_all_auth_info(core_);
    linphone_core_set_user_data(core_, this);
    if (Result<void> configured = configure(configuration); !configured) {
        destroy();
        return configured;
    }
    if (linphone_core_start(core_) != 0 || linphone_core_get_global_state(core_) != LinphoneGlobalOn) {
        glueLog(1, "The engine did not start");
        destroy();
        return Result<void>::failure(SIPError::pjError(kEngineFailure));
    }
    linphone_core_set_network_reachable(core_, TRUE);
    followSoundServerDefaults();
    return openListeners(configuration);
}

// The engine's folder and its tone folder, both private.
Result<void> LinphoneStack::prepareFolders() {
    std::error_code ec;
    platform::createPrivateFolders(options_.folder, ec);
    toneFolder_ = options_.folder / "tones";
    platform::createPrivateFolders(toneFolder_, ec);
    if (ec) {
        glueLog(1, "Cannot create the engine folder %s: %s", options_.folder.c_str(), ec.message().c_str());
        return Result<void>::failure(SIPError::pjError(ec.value()));
    }
    return Result<void>::success();
}

// The folders the engine's factory reads, and no file an earlier start left.
void LinphoneStack::prepareFactory() {
    LinphoneFactory* factory = linphone_factory_get();
    // The engine joins its file names to these folders without a separator.
    const std::string folder = (options_.folder / "").string();
    linphone_factory_set_data_dir(factory, folder.c_str());
    linphone_factory_set_config_dir(factory, folder.c_str());
    // No media plug-ins: the layer places audio calls only, and the one the
    // system offers (a video display) would load a second Qt into the
    // program, several MiB resident for nothing. The engine takes an empty
    // path for "the system's folder", so it gets an empty folder of its own.
    const std::filesystem::path noPlugins = options_.folder / "media-plugins";
    std::error_code pluginsError;
    platform::createPrivateFolders(noPlugins, pluginsError);
    linphone_factory_set_msplugins_dir(factory, noPlugins.c_str());
    // The layer owns every account: the engine runs on a configuration that
    // is never written, so no account or credential of one start (and no
    // digest HA1) is kept on disk for the engine to bring back on its own.
    // Nor does it keep the engine's call history or ZRTP secrets (see
    // configure). Such files an earlier version left are removed.
    std::error_code removeError;
    for (const char* stale : {"engine.rc", "call-history.db", "zrtp-secrets.db"}) {
        std::filesystem::remove(options_.folder / stale, removeError);
    }
}

// The engine, created behind the request guard.
Result<void> LinphoneStack::createCore() {
    LinphoneFactory* factory = linphone_factory_get();
    // Requests reach the engine only through the guard: none that would
    // crash it, and outside a call only the registrar's.
    std::weak_ptr<bool> alive = alive_;
    RequestGuardBinding guard([this, alive](const PeerAddress& sender) {
        return alive.lock() && fromRegistrar(sender);
    });
    // The network monitor of the layer resets the connections on a real
    // change of address or route. The engine's own check, every few
    // seconds, opens a socket to find its address: with the process out
    // of descriptors it took the failure for a network gone, and the
    // next socket for a change, dropping every connection (the
    // registrar's among them) twice. The engine reads that switch while
    // it is created, so it comes in the configuration it is created on.
    LinphoneConfig* initial = linphone_factory_create_config_from_string(factory, "[sip]\nauto_net_state_mon=0\n");
    core_ = linphone_factory_create_core_with_config_3(factory, initial, nullptr);
    if (initial) linphone_config_unref(initial);
    if (core_ && !guard.guarded()) {
        glueLog(1, "The engine's incoming requests are not guarded; the engine is not started");
        destroy();
        return Result<void>::failure(SIPError::pjError(kEngineFailure));
    }
    if (!core_) {
        glueLog(1, "The engine could not be created");
        return Result<void>::failure(SIPError::pjError(kEngineFailure));
    }
    return Result<void>::success();
}

// The TCP and TLS listeners the engine opened, announced as the layer's
// transports; no UDP one.
Result<void> LinphoneStack::openListeners(const SIPStackConfiguration& configuration) {
    // Both listeners must be up: the engine only logs a port it cannot bind.
    LinphoneTransports* used = linphone_core_get_transports_used(core_);
    const int tcp = linphone_transports_get_tcp_port(used);
    const int tls = linphone_transports_get_tls_port(used);
    const int udp = linphone_transports_get_udp_port(used);
    linphone_transports_unref(used);
    glueLog(1, "Configuring v4 socket");
    if (configuration.useIPv6) glueLog(1, "Configuring v6 socket");
    glueLog(1, "Configuring TLS Transport with Timeout of %d %d ", 5, 0);
    if (tcp <= 0 || tls <= 0 || udp > 0) {
        glueLog(1, "SIP transports did not come up (tcp %d, tls %d, udp %d)", tcp, tls, udp);
        destroy();
        return Result<void>::failure(SIPError::pjError(EADDRINUSE));
    }
    const int addrLen = configuration.useIPv6 ? 28 : 16;
    const std::string any = configuration.useIPv6 ? "[::]" : "0.0.0.0";
    transports_.push_back(std::make_shared<LinphoneTransport>("TCP listener " + any + ":" + std::to_string(tcp),
                                                              addrLen, static_cast<std::uint32_t>(tcp), this, alive_,
                                                              resetPending_));
    transports_.push_back(std::make_shared<LinphoneTransport>("TLS listener " + any + ":" + std::to_string(tls),
                                                              addrLen, static_cast<std::uint32_t>(tls), this, alive_,
                                                              resetPending_));
    reportTransports(0);
    return Result<void>::success();
}

Result<void> LinphoneStack::configure(const SIPStackConfiguration& configuration) {
    LinphoneFactory* factory = linphone_factory_get();
    installCallbacks();

    const std::string agent = userAgentText(configuration.appName);
    linphone_core_set_user_agent(core_, agent.c_str(), nullptr);

    LinphoneTransports* transports = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tcp_port(transports, options_.tcpPort);
    linphone_transports_set_tls_port(transports, options_.tlsPort);
    const LinphoneStatus transportsSet = linphone_core_set_transports(core_, transports);
    linphone_transports_unref(transports);
    if (transportsSet != 0) {
        glueLog(1, "The SIP transports could not be configured");
        return Result<void>::failure(SIPError::pjError(kEngineFailure));
    }
    linphone_core_enable_ipv6(core_, configuration.useIPv6 ? TRUE : FALSE);
    linphone_core_set_sip_transport_timeout(core_, 5000);

    if (!configuration.rootCAListPath.empty()) linphone_core_set_root_ca(core_, configuration.rootCAListPath.c_str());
    linphone_core_verify_server_certificates(core_, TRUE);
    linphone_core_verify_server_cn(core_, TRUE);

    useStunServer(configuration.stunHost, configuration.useIPv6);

    // Secure media is a choice of each account, made per call: the engine
    // offers SRTP as RTP/SAVP only, which a peer without SRTP refuses, so
    // it cannot be offered to everyone "just in case".
    linphone_core_set_media_encryption(core_, LinphoneMediaEncryptionNone);
    linphone_core_set_media_encryption_mandatory(core_, FALSE);
    disableZrtp();

    linphone_core_enable_video_capture(core_, FALSE);
    linphone_core_enable_video_display(core_, FALSE);
    if (options_.useFiles) linphone_core_set_use_files(core_, TRUE);
    configureMediaPorts();

    // The layer plays its own ringback and signal tones; the engine's own
    // ringing, ringback and call tones would double them. 180 Ringing is
    // sent by the call manager (startRingCall), not automatically.
    linphone_core_set_ringback(core_, nullptr);
    linphone_core_set_ring(core_, nullptr);
    linphone_core_set_native_ringing_enabled(core_, TRUE);
    linphone_config_set_int(linphone_core_get_config(core_), "sound", "tone_indications", 0);
    linphone_core_enable_auto_send_ringing(core_, FALSE);
    // Only the layer holds calls, and a conference runs two at once: the
    // engine must not pause the running call when another starts.
    linphone_core_set_media_resource_mode(core_, LinphoneSharedMediaResources);
    // An incoming call rings until it is answered, declined or cancelled, or
    // the PBX's own ring time is past: the engine's time-out (30 s, then 486)
    // is set to that.
    linphone_core_set_inc_timeout(core_, options_.ringLimitSeconds);
    // The layer keeps a place free below this for the next caller.
    linphone_core_set_max_calls(core_, static_cast<int>(kMaxStackCalls));
    // The program takes no SIP instant messages: without its message
    // database the engine's chat path would crash on the first one.
    linphone_core_disable_chat(core_, LinphoneReasonNotAcceptable);
    // A second INVITE from a caller who already has a call is the call
    // manager's to judge (487 for a known push call id, the same-number
    // rule): the engine would refuse it with 486 before the layer sees it.
    linphone_config_set_int(linphone_core_get_config(core_), "sip", "reject_duplicated_calls", 0);
    // No chat or conference databases: the SIP layer keeps no engine history.
    // Nor the engine's own call log, which would hold every caller's address
    // beyond the program's history (and its deletion) and costs a database
    // statement on each incoming call before it rings; nor a ZRTP secrets
    // cache, which no call of the layer negotiates.
    LinphoneConfig* config = linphone_core_get_config(core_);
    linphone_config_set_string(config, "storage", "uri", "null");
    linphone_config_set_string(config, "storage", "call_logs_db_uri", "null");
    linphone_config_set_string(config, "storage", "zrtp_secrets_db_uri", "null");
    return Result<void>::success();
}

// No call of the layer negotiates ZRTP, yet the engine builds a ZRTP
// context (key generation, a random source) for the audio of every call in
// case a peer offers it, before an incoming call can ring. Its switch is
// exported but not in the public headers, so it is looked up: an engine
// without it keeps the context.
void LinphoneStack::disableZrtp() {
    using Switch = void (*)(LinphoneCore*, bool_t);
    if (auto* off = reinterpret_cast<Switch>(dlsym(RTLD_DEFAULT, "linphone_core_set_zrtp_not_available_simulation"))) {
        off(core_, TRUE);
    } else {
        glueLog(3, "The engine has no ZRTP switch; it keeps a ZRTP context per call");
    }
}

// The engine gets the STUN server only by address (see StunLookup.h): a
// named server is looked up away from the worker and handed over when
// found; STUN stays off until then (or with the address an earlier look-up
// found, refreshed in the background).
void LinphoneStack::useStunServer(const std::string& stunHost, bool ipv6) {
    std::optional<std::string> server;
    if (!stunHost.empty()) server = StunLookup::numeric(stunHost);
    if (!stunHost.empty() && !server) {
        server = StunLookup::cached(stunHost, ipv6);
        std::weak_ptr<bool> alive = alive_;
        StunLookup::resolve(stunHost, ipv6, [this, alive](std::optional<std::string> found) {
            if (!found) return;
            SIPDispatch::async([this, alive, found] {
                if (alive.lock() && core_) setStunServer(*found);
            });
        });
    }
    setStunServer(server.value_or(""));
}

void LinphoneStack::setStunServer(const std::string& address) {
    LinphoneNatPolicy* nat = linphone_core_create_nat_policy(core_);
    if (!address.empty()) {
        linphone_nat_policy_set_stun_server(nat, address.c_str());
        linphone_nat_policy_enable_stun(nat, TRUE);
    } else {
        linphone_nat_policy_enable_stun(nat, FALSE);
    }
    linphone_nat_policy_enable_ice(nat, FALSE);
    linphone_core_set_nat_policy(core_, nat);
    linphone_nat_policy_unref(nat);
}

void LinphoneStack::installCallbacks() {
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(linphone_factory_get());
    linphone_core_cbs_set_call_state_changed(cbs, &onCallStateChanged);
    linphone_core_cbs_set_account_registration_state_changed(cbs, &onAccountRegistrationStateChanged);
    linphone_core_cbs_set_dtmf_received(cbs, &onDtmfReceived);
    linphone_core_cbs_set_transfer_state_changed(cbs, &onTransferStateChanged);
    linphone_core_cbs_set_message_received(cbs, &onMessageReceived);
    linphone_core_cbs_set_is_composing_received(cbs, &onIsComposingReceived);
    linphone_core_cbs_set_notify_presence_received(cbs, &onNotifyPresenceReceived);
    linphone_core_cbs_set_subscription_state_changed(cbs, &onSubscriptionStateChanged);
    linphone_core_cbs_set_notify_received(cbs, &onNotifyReceived);
    linphone_core_cbs_set_audio_device_changed(cbs, &onAudioDeviceChanged);
    linphone_core_add_callbacks(core_, cbs);
    linphone_core_cbs_unref(cbs);
}

void LinphoneStack::reportTransports(int state) {
    for (const auto& transport : transports_) {
        if (transportObserver_) transportObserver_(transport->port(), transport, state);
    }
}

void LinphoneStack::destroy() {
    if (!core_) return;
    for (auto& [index, player] : tonePlayers_) {
        linphone_player_close(player);
        linphone_player_unref(player);
    }
    tonePlayers_.clear();
    for (auto& [sound, player] : soundPlayers_) {
        linphone_player_close(player);
        linphone_player_unref(player);
    }
    soundPlayers_.clear();
    if (ringbackPlayer_) {
        linphone_player_close(ringbackPlayer_);
        linphone_player_unref(ringbackPlayer_);
        ringbackPlayer_ = nullptr;
    }
    ringbackCount_ = 0;
    ringbackCalls_.clear();
    reportTransports(3);
    transports_.clear();
    forgetAccounts();
    forgetMedia();
    forgetBuddies();
    linphone_core_stop(core_);
    linphone_core_set_user_data(core_, nullptr);
    linphone_core_unref(core_);
    core_ = nullptr;
    callNumbers_.clear();
    mediaStarted_.clear();
    ringDeadlines_.clear();
    // Late hand-overs for this engine find it gone.
    alive_ = std::make_shared<bool>(true);
}

bool LinphoneStack::iterate() {
    if (!core_) return false;
    linphone_core_iterate(core_);
    endRingingCallsThePbxHasLeft();
    releaseFreedMemory();
    logGuardLinesLeftOut();
    logEngineLinesLeftOut();
    reopenLostListeners(std::chrono::steady_clock::now());
    return linphone_core_get_calls_nb(core_) > 0;
}

// Every connection of the engine holds a 64 KiB receive buffer of its own.
// Freed, that memory stays with the process (between live allocations)
// unless handed back: a second after connections stopped ending (the
// engine frees them a step or two after the end), it is.
void LinphoneStack::releaseFreedMemory() {
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t ended = endedEngineConnections(); ended != connectionsEndedSeen_) {
        connectionsEndedSeen_ = ended;
        releaseMemoryAt_ = now + std::chrono::seconds(1);
    }
    if (!releaseMemoryAt_ || now < *releaseMemoryAt_) return;
    releaseMemoryAt_.reset();
    malloc_trim(0);
}

void LinphoneStack::resetConnections() {
    if (!core_) return;
    glueLog(3, "(RCH) Resetting every SIP connection of the engine");
    linphone_core_set_network_reachable(core_, FALSE);
    linphone_core_set_network_reachable(core_, TRUE);
    // The listeners stay; report them anew once the reset that asked for
    // this has finished with its list.
    std::weak_ptr<bool> alive = alive_;
    SIPDispatch::async([this, alive] {
        if (alive.lock()) reportTransports(0);
    });
}

int LinphoneStack::callNumber(LinphoneCall* call) {
    auto found = callNumbers_.find(call);
    if (found != callNumbers_.end()) return found->second;
    // Numbers run on across engines of the process: a call of a restarted
    // engine never takes the number of an ended call the layer still lists.
    static std::atomic<int> nextCallNumber{0};
    const int number = nextCallNumber++;
    callNumbers_[call] = number;
    return number;
}

void LinphoneStack::onCallState(LinphoneCall* call, int state, const char* message) {
    glueLog(4, "on_call_state");
    auto r = registry();
    auto calls = r ? r->callManager() : nullptr;
    auto logs = r ? r->logManager() : nullptr;
    const int number = callNumber(call);
    const auto callState = static_cast<LinphoneCallState>(state);
    const std::string reason = glueText(message);

    if (callState == LinphoneCallIncomingReceived) {
        glueLog(4, "on_incoming_call");
        if (logs) logs->stackInviteReceived();
        noteRingDeadline(call);
        if (calls) calls->onIncomingCall(linphone_core_get_default_account(core_), call);
        return;
    }
    if (calls) calls->onCallState(call, state, reason);

    switch (callState) {
        case LinphoneCallOutgoingRinging:
            if (calls && !calls->shouldRingBackForCall(call)) {
                // The call suppresses ringback.
            } else {
                startRingback(call);
            }
            glueLog(4, "Call %d state changed to %s (%d %s)", number, linphone_call_state_to_string(callState), 180,
                    reason.c_str());
            break;
        case LinphoneCallOutgoingEarlyMedia:
        case LinphoneCallIncomingEarlyMedia:
        case LinphoneCallStreamsRunning:
        case LinphoneCallPausedByRemote:
        case LinphoneCallPaused:
            glueLog(4, "on_call_media_state");
            if (calls) calls->onCallState(call);
            glueLog(4, "on_call_audio_state");
            stopRingback(call);
            mediaStarted_[call] = true;
            glueLog(4, "Call %d state changed to %s", number, linphone_call_state_to_string(callState));
            break;
        case LinphoneCallEnd:
        case LinphoneCallError: {
            stopRingback(call);
            const LinphoneErrorInfo* error = linphone_call_get_error_info(call);
            const int code = error ? linphone_error_info_get_protocol_code(error) : 0;
            glueLog(3, "Call %d is DISCONNECTED [reason=%d (%s)]", number, code, reason.c_str());
            if (linphone_call_get_reason(call) == LinphoneReasonNotAcceptable && !mediaStarted_[call] && logs) {
                logs->stackMediaErrorDetected();
            }
            if (logs) logs->stackCallMediaEnded();
            break;
        }
        case LinphoneCallReleased:
            stopRingback(call);
            callNumbers_.erase(call);
            forgetMediaOf(call);
            mediaStarted_.erase(call);
            ringbackCalls_.erase(call);
            ringDeadlines_.erase(call);
            break;
        default:
            glueLog(4, "Call %d state changed to %s", number, linphone_call_state_to_string(callState));
            break;
    }
}

void LinphoneStack::onRegistrationState(LinphoneAccount* account, int state, const char* message) {
    glueLog(4, "on_reg_state");
    const auto registration = static_cast<LinphoneRegistrationState>(state);
    if (registration != LinphoneRegistrationOk && registration != LinphoneRegistrationFailed &&
        registration != LinphoneRegistrationCleared) {
        return;
    }
    PjsuaRegInfo info;
    if (registration == LinphoneRegistrationOk) {
        info.code = 200;
        info.expiration = linphone_account_params_get_expires(linphone_account_get_params(account));
    } else if (registration == LinphoneRegistrationCleared) {
        info.code = 200;
        info.expiration = 0;
    } else {
        const LinphoneErrorInfo* error = linphone_account_get_error_info(account);
        info.code = error ? linphone_error_info_get_protocol_code(error) : 0;
    }
    glueLog(4, "on_reg_state2 %d (%s)", static_cast<int>(info.expiration), glueText(message).c_str());
    // Only a registrar that could not be reached or could not serve is
    // tried again: a refusal (a wrong password, an unknown user) stays one.
    const bool unreachable = registration == LinphoneRegistrationFailed &&
                             (info.code == 0 || info.code == 408 || info.code >= 500);
    followRegistrationOutcome(accountIdOf(account), unreachable, registration == LinphoneRegistrationFailed);
    auto r = registry();
    if (r && r->accountManager()) r->accountManager()->onAccountState(account, info);
}

}  // namespace sip
