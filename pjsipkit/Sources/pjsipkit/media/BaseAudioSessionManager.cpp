#include <pjsipkit/media/BaseAudioSessionManager.h>

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>

#include <filesystem>

namespace sip {

BaseAudioSessionManager::BaseAudioSessionManager(AudioEnvironment environment)
    : environment_(std::move(environment)) {
    // Once the engine runs it holds no sound device until a call starts audio.
    if (SIPSettings::shared().doNotDuplicateStartPJAudio() && environment_.whenRunning) {
        std::weak_ptr<bool> alive = alive_;
        environment_.whenRunning([this, alive] {
            if (alive.lock()) stoppjAudio();
        });
    }
}

void BaseAudioSessionManager::onWorker(std::function<void()> work) const {
    if (!environment_.onWorker) return;
    // The manager stays alive while its queued work runs.
    std::weak_ptr<const BaseAudioSessionManager> weak = weak_from_this();
    environment_.onWorker([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work();
    });
}

std::string BaseAudioSessionManager::descriptionForSpeaker() const {
    std::lock_guard lock(mutex_);
    return descriptionForSpeaker_;
}

void BaseAudioSessionManager::setDescriptionForSpeaker(std::string text) {
    std::lock_guard lock(mutex_);
    descriptionForSpeaker_ = std::move(text);
}

void BaseAudioSessionManager::setMute(bool mute) {
    mute_.send(mute);
    SIPLogger::shared().info([] { return "."; }, "mute");
    resetVolumesForCurrentRoute();
}

void BaseAudioSessionManager::resetVolumesForCurrentRoute() {
    onWorker([this] {
        SIPLogger::shared().info([] { return "."; }, "resetVolumesForCurrentRoute()");
        SIPStack* engine = stack();
        if (!engine) return;
        engine->setCaptureLevel(mute() ? 0.0f : defaultInputLevelSeaker_);
        engine->setPlaybackLevel(defaultOutputLevelSpeaker_);
    });
}

void BaseAudioSessionManager::stoppjAudio() {
    onWorker([this] {
        SIPLogger::shared().info([] { return "StopAudio"; }, "stoppjAudio()");
        std::lock_guard lock(mutex_);
        soundDevices_.reset();
    });
}

void BaseAudioSessionManager::startAudio() {
    onWorker([this] {
        SIPLogger::shared().info(
            [] {
                return "Updating Sound Devices to " + std::to_string(kDefaultCaptureDevice) + " and " +
                       std::to_string(kDefaultPlaybackDevice);
            },
            "startAudio()");
        std::lock_guard lock(mutex_);
        soundDevices_ = std::make_pair(kDefaultCaptureDevice, kDefaultPlaybackDevice);
    });
}

std::optional<std::pair<int, int>> BaseAudioSessionManager::soundDevices() const {
    std::lock_guard lock(mutex_);
    return soundDevices_;
}

void BaseAudioSessionManager::startAudioIfNeeded(const std::string& function, const std::string& file, int line) {
    constexpr const char* kFunction = "startAudioIfNeeded(function:file:line:)";
    SIPLogger::shared().info(
        [&] {
            return ". from " + function + " " + std::filesystem::path(file).filename().string() + " " +
                   std::to_string(line);
        },
        kFunction);
    onWorker([this, kFunction] {
        if (SIPSettings::shared().doNotDuplicateStartPJAudio()) {
            if (!environment_.hasCalls || !environment_.hasCalls()) {
                SIPLogger::shared().info([] { return "Do not Start Audio. No Call Available"; }, kFunction);
                return;
            }
            const auto devices = soundDevices().value_or(std::make_pair(-1, -1));
            if (devices.first == kDefaultCaptureDevice && devices.second == kDefaultPlaybackDevice) {
                SIPLogger::shared().info([] { return "Do not Start Audio. Current Devices already correct."; },
                                         kFunction);
                return;
            }
            SIPLogger::shared().info(
                [&] {
                    return "startAudio current: " + std::to_string(devices.first) + " " + std::to_string(devices.second);
                },
                kFunction);
        } else {
            SIPLogger::shared().info([] { return "startAudio current"; }, kFunction);
        }
        startAudio();
    });
}

}  // namespace sip
