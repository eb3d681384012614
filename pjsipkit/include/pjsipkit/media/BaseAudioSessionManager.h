#pragma once
// The SIP layer's owner of the sound device and the microphone mute: start
// and release of the default sound devices (capture -1, playback -2; the
// pair is state of this model, the engine opens its devices per call), the
// mute state with its publisher, and the reset of the levels of the sound
// device (mute is a capture level of 0). Engine work runs on the SIP worker.

#include <pjsipkit/SIPStack.h>
#include <pjsipkit/media/AudioSessionPort.h>

#include <platform/CurrentValueSubject.h>
#include <platform/DefaultsSuite.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace sip {

struct AudioEnvironment {
    // The running engine (SIP worker only).
    std::function<SIPStack*()> stack;
    // Queues work on the SIP worker (never inline).
    std::function<void(std::function<void()>)> onWorker;
    // Runs work on the worker once the engine runs.
    std::function<void(std::function<void()>)> whenRunning;
    // Whether the call registry holds a call.
    std::function<bool()> hasCalls;
    std::shared_ptr<AudioSessionPort> port;
    // Where route levels are remembered.
    std::shared_ptr<platform::DefaultsSuite> defaults;
};

class BaseAudioSessionManager : public std::enable_shared_from_this<BaseAudioSessionManager> {
public:
    static constexpr int kDefaultCaptureDevice = -1;
    static constexpr int kDefaultPlaybackDevice = -2;

    // Made through AudioSessionManager::create or shared (queued work
    // keeps the manager through a weak reference).
    explicit BaseAudioSessionManager(AudioEnvironment environment);
    virtual ~BaseAudioSessionManager() = default;
    BaseAudioSessionManager(const BaseAudioSessionManager&) = delete;
    BaseAudioSessionManager& operator=(const BaseAudioSessionManager&) = delete;

    std::string descriptionForSpeaker() const;
    void setDescriptionForSpeaker(std::string text);
    float defaultInputLevelSeaker() const { return defaultInputLevelSeaker_; }
    float defaultOutputLevelSpeaker() const { return defaultOutputLevelSpeaker_; }

    bool mute() const { return mute_.value(); }
    // Publishes the value, then re-applies the levels.
    void setMute(bool mute);
    // The current value and every change.
    platform::Publisher<bool> mutePublisher() const { return mute_.publisher(); }

    virtual void resetVolumesForCurrentRoute();
    void stoppjAudio();
    void startAudioIfNeeded(const std::string& function, const std::string& file, int line);
    void startAudio();
    // The capture and playback devices opened; none while released.
    std::optional<std::pair<int, int>> soundDevices() const;

protected:
    const AudioEnvironment& environment() const { return environment_; }
    SIPStack* stack() const { return environment_.stack ? environment_.stack() : nullptr; }
    void onWorker(std::function<void()> work) const;

private:
    AudioEnvironment environment_;
    mutable std::mutex mutex_;
    std::string descriptionForSpeaker_;
    const float defaultInputLevelSeaker_ = 1.0f;
    const float defaultOutputLevelSpeaker_ = 1.0f;
    platform::CurrentValueSubject<bool> mute_{false};
    std::optional<std::pair<int, int>> soundDevices_;
    // Work scheduled at creation finds the manager gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sip
