#pragma once
// The audio session manager of the SIP layer: session set-up and
// (de)activation, the routes (inputs, with a loudspeaker variant of the
// built-in microphone), route selection, and the levels of the sound device
// remembered per route under "X-SIP-…" keys. Route operations run on the
// caller's thread; levels are applied on the SIP worker. A microphone level
// never opens a muted microphone.

#include <pjsipkit/media/AudioRoute.h>
#include <pjsipkit/media/BaseAudioSessionManager.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sip {

class AudioSessionManager;

class SIPAudioSessionManagerDelegate {
public:
    virtual ~SIPAudioSessionManagerDelegate() = default;
    virtual void audioSessionManager(AudioSessionManager& manager, bool didChangeInterruption) = 0;
};

class AudioSessionManager : public BaseAudioSessionManager {
public:
    // Session values of a two-way voice call.
    static constexpr unsigned kCategoryOptions = 0x64;
    static constexpr double kIOBufferDuration = 0.005;
    static constexpr double kSampleRate = 44100;

    // The process's manager over the shared engine's sound devices.
    static std::shared_ptr<AudioSessionManager> shared();
    static std::shared_ptr<AudioSessionManager> create(AudioEnvironment environment);
    explicit AudioSessionManager(AudioEnvironment environment);

    std::shared_ptr<SIPAudioSessionManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SIPAudioSessionManagerDelegate> delegate);
    float defaultInputLevelLoudSpeaker() const { return 1.0f; }
    float defaultOutputLevelLoudSpeaker() const { return 1.0f; }

    void setupAudioSession();
    // When answering outside the system call provider.
    void activateAudioSession();
    void deactivateAudioSession();

    std::vector<AudioRoute> availableRouters() const;
    AudioRoute currentRoute() const;
    void selectRoute(const AudioRoute& route);
    void enableSpeaker(bool enable);

    float micVolumeForCurrentRoute() const;
    float speakerVolumeForCurrentRoute() const;
    void adjustSpeakerVolume(float level);
    void adjustMicVolume(float level);
    void resetVolumesForCurrentRoute() override;

    // Posted on the process's notification centre after every route change.
    static constexpr const char* kRouteChangeNotification = "AudioSessionRouteChangeNotification";
    // A route change with its reason, when one is given; then the notification.
    void handleRouteChange(std::optional<std::uint64_t> reason);
    // An interruption notice: none without user information, else its type (1 began).
    void audioSessionInterruptionNotification(std::optional<std::uint64_t> type);

private:
    float levelForCurrentRoute(bool output) const;
    void storeLevel(bool output, float level);

    std::weak_ptr<SIPAudioSessionManagerDelegate> delegate_;
    mutable std::mutex delegateMutex_;
};

// The platform audio session on the SIP engine's sound devices.
std::shared_ptr<AudioSessionPort> makeEngineAudioSessionPort(std::function<SIPStack*()> stack);

}  // namespace sip
