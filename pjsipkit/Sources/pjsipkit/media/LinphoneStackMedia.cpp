// The media half of the engine on liblinphone: hold and unhold, transfers,
// the local conference, DTMF, codec priorities and opus settings, software
// levels and the sound devices, and the extra headers of outgoing INVITEs.

#include "../LinphoneStack.h"
#include "SoundServerDefaults.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>

#include <linphone/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

namespace sip {

namespace {

constexpr std::int32_t kNotFound = 70006;  // the engine knows no such codec
constexpr std::uint8_t kNormalPriority = 128;
constexpr float kSilentDb = -96.0f;
// Bounds of what the engine hands back as a codec parameter line.
constexpr std::size_t kMaxFmtp = 512;
// A telephone event with its end packets, and a gap before the next one.
constexpr std::chrono::milliseconds kDtmfSpacing{250};
// The UDP ports a call's audio (RTP, and RTCP on the next port) is taken
// from, below the system's range for ports it hands out itself.
constexpr int kAudioPortMin = 10000;
constexpr int kAudioPortMax = 20000;

// What the engine says of its own media (formats, devices): none is empty.
std::string mediaText(const char* value) { return value ? value : ""; }

// "name/rate/channels" as the layer names codecs. The engine lists G722 at
// its RTP clock rate of 8000; its sampling rate is 16000.
std::string codecIdOf(const LinphonePayloadType* payload) {
    const std::string mime = mediaText(linphone_payload_type_get_mime_type(payload));
    int rate = linphone_payload_type_get_clock_rate(payload);
    if (mime == "G722" && rate == 8000) rate = 16000;
    return mime + "/" + std::to_string(rate) + "/" + std::to_string(linphone_payload_type_get_channels(payload));
}

LinphoneStatus statusOrFailure(LinphoneStatus status) { return status == 0 ? 0 : (status < 0 ? status : -status); }

Result<void> fromStatus(LinphoneStatus status) {
    if (status != 0) return Result<void>::failure(SIPError::pjError(status));
    return Result<void>::success();
}

float decibels(float level) { return level > 0 ? 20.0f * std::log10(level) : kSilentDb; }

StackAudioDeviceType typeOf(LinphoneAudioDeviceType type) {
    switch (type) {
        case LinphoneAudioDeviceTypeMicrophone: return StackAudioDeviceType::microphone;
        case LinphoneAudioDeviceTypeEarpiece: return StackAudioDeviceType::earpiece;
        case LinphoneAudioDeviceTypeSpeaker: return StackAudioDeviceType::speaker;
        case LinphoneAudioDeviceTypeBluetooth:
        case LinphoneAudioDeviceTypeBluetoothA2DP: return StackAudioDeviceType::bluetooth;
        case LinphoneAudioDeviceTypeHeadset: return StackAudioDeviceType::headset;
        case LinphoneAudioDeviceTypeHeadphones: return StackAudioDeviceType::headphones;
        case LinphoneAudioDeviceTypeUnknown: return StackAudioDeviceType::unknown;
        default: return StackAudioDeviceType::other;
    }
}

// "a=1;b=2" as ordered pairs; a line the engine made, read with a bound.
std::vector<std::pair<std::string, std::string>> fmtpPairs(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    const std::string bounded = line.substr(0, kMaxFmtp);
    while (start <= bounded.size()) {
        std::size_t end = bounded.find(';', start);
        if (end == std::string::npos) end = bounded.size();
        std::string item = bounded.substr(start, end - start);
        item.erase(0, item.find_first_not_of(' '));
        if (!item.empty()) {
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos) {
                pairs.emplace_back(item, "");
            } else {
                pairs.emplace_back(item.substr(0, equals), item.substr(equals + 1));
            }
        }
        start = end + 1;
    }
    return pairs;
}

std::string fmtpLine(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string line;
    for (const auto& [key, value] : pairs) {
        if (!line.empty()) line += ";";
        line += value.empty() ? key : key + "=" + value;
    }
    return line;
}

void setFmtp(std::vector<std::pair<std::string, std::string>>& pairs, const std::string& key, const std::string& value) {
    for (auto& pair : pairs) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    pairs.emplace_back(key, value);
}

std::optional<std::uint32_t> fmtpNumber(const std::vector<std::pair<std::string, std::string>>& pairs,
                                        const std::string& key) {
    for (const auto& [name, value] : pairs) {
        if (name != key || value.empty() || value.size() > 9) continue;
        if (value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(value));
    }
    return std::nullopt;
}

bctbx_list_t* payloadList(LinphoneCore* core) { return linphone_core_get_audio_payload_types(core); }

void freePayloads(bctbx_list_t* list) {
    // Called, not taken by address: the engine's functions are bound on
    // first call, once its libraries are open (EngineLibraries.h).
    bctbx_list_free_with_data(list, [](void* payload) { linphone_payload_type_unref(static_cast<LinphonePayloadType*>(payload)); });
}

void freeDevices(bctbx_list_t* list) {
    bctbx_list_free_with_data(list, [](void* device) { linphone_audio_device_unref(static_cast<LinphoneAudioDevice*>(device)); });
}

}  // namespace

struct LinphoneStack::MediaState {
    // Incoming calls answered provisionally with 180.
    std::set<LinphoneCall*> rung;
    // Headers for the INVITE of the call being placed.
    std::vector<std::pair<std::string, std::string>> inviteHeaders;
    // Priorities the layer set, by codec id.
    std::map<std::string, std::uint8_t> priorities;
    std::uint32_t opusComplexity = 0;
    // The engine's conferences by the layer's key.
    std::map<std::uintptr_t, LinphoneConference*> conferences;
    std::function<void(int)> devicesChanged;
    // When each call may send its next telephone event.
    std::map<LinphoneCall*, std::chrono::steady_clock::time_point> dtmfFreeAt;
    LinphoneCoreCbs* deviceCallbacks = nullptr;
};

// The engine's one fixed audio port would be taken by every program on the
// machine that runs the engine, and the engine binds it shared: a second
// program (or another softphone) on it gets no RTP at all, until its no-RTP
// timer ends the call. Each call picks a port of its own from a range.
void LinphoneStack::configureMediaPorts() {
    linphone_core_set_audio_port_range(core_, kAudioPortMin, kAudioPortMax);
}

// The engine takes the first device it found of each kind, in the sound
// server's order of devices, not the one the desktop plays to: with a
// second sink (a headset, a monitor's speakers, a virtual sink) the far end
// went there and the user heard nothing. Its devices of the sound server
// are named by the description of the sink or source they stand for.
void LinphoneStack::followSoundServerDefaults() {
    const auto defaults = soundServerDefaults();
    if (!core_ || !defaults) return;
    bctbx_list_t* list = linphone_core_get_extended_audio_devices(core_);
    LinphoneAudioDevice* output = nullptr;
    LinphoneAudioDevice* input = nullptr;
    for (const bctbx_list_t* it = list; it; it = bctbx_list_next(it)) {
        auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(it));
        if (mediaText(linphone_audio_device_get_driver_name(device)) != "PulseAudio") continue;
        const std::string name = mediaText(linphone_audio_device_get_device_name(device));
        if (!output && !defaults->sinkDescription.empty() && name == defaults->sinkDescription &&
            linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityPlay))
            output = device;
        if (!input && !defaults->sourceDescription.empty() && name == defaults->sourceDescription &&
            linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityRecord))
            input = device;
    }
    if (output) linphone_core_set_default_output_audio_device(core_, output);
    if (input) linphone_core_set_default_input_audio_device(core_, input);
    SIPLogger::shared().info(
        [&] {
            return std::string("Sound devices of the desktop's defaults: output ") + (output ? "found" : "not found") +
                   ", input " + (input ? "found" : "not found");
        },
        "followSoundServerDefaults");
    freeDevices(list);
}

LinphoneStack::MediaState& LinphoneStack::media() const {
    if (!media_) media_ = std::make_shared<MediaState>();
    return *media_;
}

void LinphoneStack::forgetMediaOf(LinphoneCall* call) {
    if (!media_) return;
    media_->rung.erase(call);
    media_->dtmfFreeAt.erase(call);
}

Result<std::int32_t> LinphoneStack::makeCallWithHeaders(std::int32_t accountId, const std::string& uri, bool audio,
                                                         const std::vector<std::pair<std::string, std::string>>& headers) {
    // makeCall adds the pending headers to the call's parameters.
    media().inviteHeaders = headers;
    auto made = makeCall(accountId, uri, audio);
    media().inviteHeaders.clear();
    return made;
}

Result<void> LinphoneStack::holdCall(std::int32_t callId) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    const auto state = linphone_call_get_state(call);
    // Held already (or on the way): nothing new to ask.
    if (state == LinphoneCallPaused || state == LinphoneCallPausing) return Result<void>::success();
    return fromStatus(statusOrFailure(linphone_call_pause(call)));
}

Result<void> LinphoneStack::unholdCall(std::int32_t callId) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    const auto state = linphone_call_get_state(call);
    if (state == LinphoneCallStreamsRunning || state == LinphoneCallResuming) return Result<void>::success();
    if (state == LinphoneCallPaused) return fromStatus(statusOrFailure(linphone_call_resume(call)));
    // Held by the peer only: a re-INVITE offering both directions again.
    return reinviteCall(callId);
}

Result<void> LinphoneStack::transferCall(std::int32_t callId, const std::string& uri) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    LinphoneAddress* target = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
    if (!target) return Result<void>::failure(SIPError::Code::invalidSIPUri);
    const LinphoneStatus status = linphone_call_transfer_to(call, target);
    linphone_address_unref(target);
    return fromStatus(statusOrFailure(status));
}

Result<void> LinphoneStack::transferCallToAnother(std::int32_t callId, std::int32_t otherId) {
    LinphoneCall* call = callWithId(callId);
    LinphoneCall* other = callWithId(otherId);
    if (!call || !other) return Result<void>::failure(SIPError::Code::invalidCallId);
    return fromStatus(statusOrFailure(linphone_call_transfer_to_another(call, other)));
}

Result<void> LinphoneStack::addToConference(std::uintptr_t key, std::int32_t callId) {
    LinphoneCall* call = callWithId(callId);
    if (!call || !core_) return Result<void>::failure(SIPError::Code::invalidCallId);
    MediaState& state = media();
    LinphoneConference*& conference = state.conferences[key];
    if (!conference) {
        LinphoneConferenceParams* params = linphone_core_create_conference_params(core_);
        linphone_conference_params_enable_video(params, FALSE);
        linphone_conference_params_enable_local_participant(params, TRUE);
        conference = linphone_core_create_conference_with_params(core_, params);
        linphone_conference_params_unref(params);
        if (!conference) {
            state.conferences.erase(key);
            return Result<void>::failure(SIPError::pjError(-1));
        }
        linphone_conference_ref(conference);
    }
    // A call already in the conference stays as it is.
    if (linphone_call_get_conference(call) == conference) return Result<void>::success();
    // The engine's status here is not the usual 0 for success: the call's
    // own conference tells whether it joined.
    const LinphoneStatus status = linphone_conference_add_participant(conference, call);
    if (linphone_call_get_conference(call) == conference) return Result<void>::success();
    return Result<void>::failure(SIPError::pjError(status != 0 ? -std::abs(status) : -1));
}

Result<void> LinphoneStack::sendDtmf(std::int32_t callId, char digit) {
    LinphoneCall* call = callWithId(callId);
    if (!call) return Result<void>::failure(SIPError::Code::invalidCallId);
    // The engine sends one telephone event at a time and silently drops a
    // digit given while the previous one still sounds: later digits wait
    // their turn.
    MediaState& state = media();
    const auto now = std::chrono::steady_clock::now();
    auto& freeAt = state.dtmfFreeAt[call];
    const auto sendAt = std::max(now, freeAt);
    freeAt = sendAt + kDtmfSpacing;
    if (sendAt <= now) return fromStatus(statusOrFailure(linphone_call_send_dtmf(call, digit)));
    std::weak_ptr<bool> alive = alive_;
    const double seconds = std::chrono::duration<double>(sendAt - now).count();
    Dispatch::sleepForBackground(seconds, [alive, this, callId, digit] {
        SIPDispatch::async([alive, this, callId, digit] {
            if (alive.expired()) return;
            LinphoneCall* later = callWithId(callId);
            // Without telephone-event at the peer the engine sends the digit
            // in the audio itself and still reports success.
            if (!later || linphone_call_send_dtmf(later, digit) != 0) {
                SIPLogger::shared().error([] { return "A queued DTMF digit could not be sent"; }, "sendDtmf");
            }
        });
    });
    return Result<void>::success();
}

std::vector<StackCodecInfo> LinphoneStack::codecs() const {
    std::vector<StackCodecInfo> out;
    if (!core_) return out;
    bctbx_list_t* list = payloadList(core_);
    const MediaState& state = media();
    for (const bctbx_list_t* it = list; it; it = bctbx_list_next(it)) {
        auto* payload = static_cast<LinphonePayloadType*>(bctbx_list_get_data(it));
        StackCodecInfo info;
        info.codecId = codecIdOf(payload);
        const auto stored = state.priorities.find(info.codecId);
        const bool enabled = linphone_payload_type_enabled(payload);
        info.priority = !enabled ? 0 : stored != state.priorities.end() ? stored->second : kNormalPriority;
        char* description = linphone_payload_type_get_description(payload);
        info.description = mediaText(description);
        if (description) bctbx_free(description);
        out.push_back(std::move(info));
    }
    freePayloads(list);
    return out;
}

std::int32_t LinphoneStack::setCodecPriority(const std::string& codecId, std::uint8_t priority) {
    if (!core_) return -1;
    bctbx_list_t* list = payloadList(core_);
    MediaState& state = media();
    bool known = false;
    std::vector<std::pair<LinphonePayloadType*, std::uint8_t>> ranked;
    for (const bctbx_list_t* it = list; it; it = bctbx_list_next(it)) {
        auto* payload = static_cast<LinphonePayloadType*>(bctbx_list_get_data(it));
        const std::string id = codecIdOf(payload);
        if (id == codecId) {
            known = true;
            state.priorities[id] = priority;
            linphone_payload_type_enable(payload, priority > 0 ? TRUE : FALSE);
        }
        const auto stored = state.priorities.find(id);
        const bool enabled = linphone_payload_type_enabled(payload);
        ranked.emplace_back(payload, !enabled ? 0 : stored != state.priorities.end() ? stored->second : kNormalPriority);
    }
    if (known) {
        // The offer lists codecs in the order of the list: highest priority
        // first, equal ones in the engine's order.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        bctbx_list_t* ordered = nullptr;
        for (const auto& [payload, rank] : ranked) ordered = bctbx_list_append(ordered, payload);
        linphone_core_set_audio_payload_types(core_, ordered);
        bctbx_list_free(ordered);
    }
    freePayloads(list);
    return known ? 0 : kNotFound;
}

std::optional<StackOpusConfig> LinphoneStack::opusConfig() const {
    if (!core_) return std::nullopt;
    LinphonePayloadType* opus = linphone_core_get_payload_type(core_, "opus", LINPHONE_FIND_PAYLOAD_IGNORE_RATE,
                                                               LINPHONE_FIND_PAYLOAD_IGNORE_CHANNELS);
    if (!opus) return std::nullopt;
    const auto pairs = fmtpPairs(mediaText(linphone_payload_type_get_recv_fmtp(opus)));
    StackOpusConfig config;
    config.sampleRate = fmtpNumber(pairs, "maxplaybackrate").value_or(48000);
    config.channelCount = fmtpNumber(pairs, "stereo").value_or(0) == 1 ? 2 : 1;
    const int bitrate = linphone_payload_type_get_normal_bitrate(opus);
    config.bitRate = bitrate > 0 ? static_cast<std::uint32_t>(bitrate) * 1000 : 0;
    config.complexity = media().opusComplexity;
    config.frameTime = fmtpNumber(pairs, "ptime").value_or(20);
    config.cbr = fmtpNumber(pairs, "cbr").value_or(0) == 1;
    linphone_payload_type_unref(opus);
    return config;
}

Result<void> LinphoneStack::setOpusConfig(const StackOpusConfig& config) {
    if (!core_) return Result<void>::failure(SIPError::pjError(-1));
    LinphonePayloadType* opus = linphone_core_get_payload_type(core_, "opus", LINPHONE_FIND_PAYLOAD_IGNORE_RATE,
                                                               LINPHONE_FIND_PAYLOAD_IGNORE_CHANNELS);
    if (!opus) return Result<void>::failure(SIPError::pjError(kNotFound));
    auto pairs = fmtpPairs(mediaText(linphone_payload_type_get_recv_fmtp(opus)));
    // What we can receive and what we send, as the offer tells the peer.
    setFmtp(pairs, "maxplaybackrate", std::to_string(config.sampleRate));
    setFmtp(pairs, "sprop-maxcapturerate", std::to_string(config.sampleRate));
    setFmtp(pairs, "stereo", config.channelCount > 1 ? "1" : "0");
    setFmtp(pairs, "sprop-stereo", config.channelCount > 1 ? "1" : "0");
    const std::string line = fmtpLine(pairs);
    linphone_payload_type_set_recv_fmtp(opus, line.c_str());
    linphone_payload_type_set_send_fmtp(opus, line.c_str());
    if (config.bitRate > 0) linphone_payload_type_set_normal_bitrate(opus, static_cast<int>(config.bitRate / 1000));
    // The engine has no complexity setting: it is kept for the dump.
    media().opusComplexity = config.complexity;
    linphone_payload_type_unref(opus);
    return Result<void>::success();
}

void LinphoneStack::setCaptureLevel(float level) {
    if (!core_) return;
    // Muting the engine's microphone alone leaves a file or mixer source
    // running: the software gain silences whatever feeds the call.
    linphone_core_enable_mic(core_, level > 0 ? TRUE : FALSE);
    linphone_core_set_mic_gain_db(core_, decibels(level));
}

void LinphoneStack::setPlaybackLevel(float level) {
    if (core_) linphone_core_set_playback_gain_db(core_, decibels(level));
}

std::vector<StackAudioDevice> LinphoneStack::audioDevices() const {
    std::vector<StackAudioDevice> out;
    if (!core_) return out;
    bctbx_list_t* list = linphone_core_get_extended_audio_devices(core_);
    for (const bctbx_list_t* it = list; it; it = bctbx_list_next(it)) {
        auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(it));
        StackAudioDevice entry;
        entry.id = mediaText(linphone_audio_device_get_id(device));
        entry.name = mediaText(linphone_audio_device_get_device_name(device));
        entry.type = typeOf(linphone_audio_device_get_type(device));
        entry.canCapture = linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityRecord);
        entry.canPlay = linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityPlay);
        out.push_back(std::move(entry));
    }
    freeDevices(list);
    return out;
}

// The engine answers the devices of a call only; without one, the devices
// the next call takes are the ones in use.
std::optional<std::string> LinphoneStack::inputDevice() const {
    if (!core_) return std::nullopt;
    const LinphoneAudioDevice* device = linphone_core_get_input_audio_device(core_);
    if (!device) device = linphone_core_get_default_input_audio_device(core_);
    if (!device) return std::nullopt;
    return mediaText(linphone_audio_device_get_id(device));
}

std::optional<std::string> LinphoneStack::outputDevice() const {
    if (!core_) return std::nullopt;
    const LinphoneAudioDevice* device = linphone_core_get_output_audio_device(core_);
    if (!device) device = linphone_core_get_default_output_audio_device(core_);
    if (!device) return std::nullopt;
    return mediaText(linphone_audio_device_get_id(device));
}

namespace {

template <class Apply>
void withDevice(LinphoneCore* core, const std::string& id, Apply apply) {
    if (!core) return;
    bctbx_list_t* list = linphone_core_get_extended_audio_devices(core);
    for (const bctbx_list_t* it = list; it; it = bctbx_list_next(it)) {
        auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(it));
        if (mediaText(linphone_audio_device_get_id(device)) == id) {
            apply(device);
            break;
        }
    }
    freeDevices(list);
}

void onDevicesListUpdated(LinphoneCore* core) {
    auto* cbs = linphone_core_get_current_callbacks(core);
    auto* observer = cbs ? static_cast<std::function<void(int)>*>(linphone_core_cbs_get_user_data(cbs)) : nullptr;
    // A changed device list: a device came or went.
    if (observer && *observer) (*observer)(1);
}

void onDeviceChanged(LinphoneCore* core, LinphoneAudioDevice*) {
    auto* cbs = linphone_core_get_current_callbacks(core);
    auto* observer = cbs ? static_cast<std::function<void(int)>*>(linphone_core_cbs_get_user_data(cbs)) : nullptr;
    // The engine switched the device in use.
    if (observer && *observer) (*observer)(8);
}

}  // namespace

void LinphoneStack::setInputDevice(const std::string& id) {
    withDevice(core_, id, [this](LinphoneAudioDevice* device) { linphone_core_set_input_audio_device(core_, device); });
}

void LinphoneStack::setOutputDevice(const std::string& id) {
    withDevice(core_, id, [this](LinphoneAudioDevice* device) { linphone_core_set_output_audio_device(core_, device); });
}

void LinphoneStack::chooseInputDevice(const std::string& id) {
    withDevice(core_, id, [this](LinphoneAudioDevice* device) {
        linphone_core_set_default_input_audio_device(core_, device);
        linphone_core_set_input_audio_device(core_, device);
    });
}

void LinphoneStack::chooseOutputDevice(const std::string& id) {
    withDevice(core_, id, [this](LinphoneAudioDevice* device) {
        linphone_core_set_default_output_audio_device(core_, device);
        linphone_core_set_output_audio_device(core_, device);
    });
}

void LinphoneStack::setAudioDevicesChanged(std::function<void(int reason)> observer) {
    MediaState& state = media();
    state.devicesChanged = std::move(observer);
    if (!core_ || state.deviceCallbacks) return;
    state.deviceCallbacks = linphone_factory_create_core_cbs(linphone_factory_get());
    linphone_core_cbs_set_user_data(state.deviceCallbacks, &state.devicesChanged);
    linphone_core_cbs_set_audio_devices_list_updated(state.deviceCallbacks, &onDevicesListUpdated);
    linphone_core_cbs_set_audio_device_changed(state.deviceCallbacks, &onDeviceChanged);
    linphone_core_add_callbacks(core_, state.deviceCallbacks);
}

}  // namespace sip

namespace sip {

void LinphoneStack::forgetMedia() {
    if (!media_) return;
    for (auto& [key, conference] : media_->conferences) {
        if (conference) linphone_conference_unref(conference);
    }
    if (media_->deviceCallbacks) {
        if (core_) linphone_core_remove_callbacks(core_, media_->deviceCallbacks);
        linphone_core_cbs_unref(media_->deviceCallbacks);
    }
    media_.reset();
}

bool LinphoneStack::wasRung(LinphoneCall* call) const { return media_ && media_->rung.count(call) > 0; }

void LinphoneStack::markRung(LinphoneCall* call) { media().rung.insert(call); }

void LinphoneStack::addInviteHeaders(LinphoneCallParams* params) {
    if (!media_) return;
    for (const auto& [name, value] : media_->inviteHeaders) {
        linphone_call_params_add_custom_header(params, name.c_str(), value.c_str());
    }
}

}  // namespace sip
