// The audio session on the SIP engine's sound devices. Session settings and
// activation mean nothing to a desktop sound server: they are recorded. The
// inputs are the engine's capture devices, typed by what the engine says of
// them (microphone: built-in; headset; Bluetooth); the loudspeaker is the
// engine's speaker-type output. Device reads and changes run on the SIP
// worker and wait for it.

#include <pjsipkit/media/AudioSessionManager.h>

#include <pjsipkit/SIPDispatch.h>

#include <mutex>

namespace sip {

namespace {

AudioPortType inputType(StackAudioDeviceType type) {
    switch (type) {
        case StackAudioDeviceType::microphone: return AudioPortType::builtInMic;
        case StackAudioDeviceType::headset: return AudioPortType::headsetMic;
        case StackAudioDeviceType::bluetooth: return AudioPortType::bluetooth;
        default: return AudioPortType::other;
    }
}

AudioPortType outputType(StackAudioDeviceType type) {
    switch (type) {
        case StackAudioDeviceType::speaker: return AudioPortType::builtInSpeaker;
        case StackAudioDeviceType::earpiece: return AudioPortType::builtInReceiver;
        case StackAudioDeviceType::headset:
        case StackAudioDeviceType::headphones: return AudioPortType::headphones;
        case StackAudioDeviceType::bluetooth: return AudioPortType::bluetooth;
        default: return AudioPortType::other;
    }
}

class EngineAudioSessionPort : public AudioSessionPort {
public:
    explicit EngineAudioSessionPort(std::function<SIPStack*()> stack) : stack_(std::move(stack)) {}

    Result<void> setCategory(const std::string& category, const std::string& mode, unsigned options) override {
        std::lock_guard lock(mutex_);
        settings_.category = category;
        settings_.mode = mode;
        settings_.options = options;
        return Result<void>::success();
    }
    Result<void> setPreferredIOBufferDuration(double seconds) override {
        std::lock_guard lock(mutex_);
        settings_.ioBufferDuration = seconds;
        return Result<void>::success();
    }
    Result<void> setPreferredSampleRate(double hertz) override {
        std::lock_guard lock(mutex_);
        settings_.sampleRate = hertz;
        return Result<void>::success();
    }
    Result<void> setActive(bool active) override {
        std::lock_guard lock(mutex_);
        settings_.active = active;
        return Result<void>::success();
    }
    AudioSessionSettings settings() const override {
        std::lock_guard lock(mutex_);
        return settings_;
    }

    std::vector<AudioPortDescription> availableInputs() const override {
        std::vector<AudioPortDescription> inputs;
        onEngine([&](SIPStack& engine) {
            for (const auto& device : engine.audioDevices()) {
                if (device.canCapture) inputs.push_back({device.name, device.id, inputType(device.type)});
            }
        });
        return inputs;
    }
    std::vector<AudioPortDescription> currentInputs() const override { return current(false); }
    std::vector<AudioPortDescription> currentOutputs() const override { return current(true); }

    Result<void> setPreferredInput(const std::optional<AudioPortDescription>& port) override {
        if (!port) return Result<void>::success();
        const bool done = onEngine([&](SIPStack& engine) { engine.setInputDevice(port->uid); });
        return done ? Result<void>::success() : Result<void>::failure(SIPError::pjError(-1));
    }

    Result<void> overrideOutputToSpeaker(bool speaker) override {
        bool found = false;
        onEngine([&](SIPStack& engine) {
            if (!speaker) {
                std::lock_guard lock(mutex_);
                if (!previousOutput_) {
                    found = true;  // no override to remove
                    return;
                }
                engine.setOutputDevice(*previousOutput_);
                previousOutput_.reset();
                found = true;
                return;
            }
            for (const auto& device : engine.audioDevices()) {
                if (!device.canPlay || device.type != StackAudioDeviceType::speaker) continue;
                const auto current = engine.outputDevice();
                std::lock_guard lock(mutex_);
                if (!previousOutput_ && current && *current != device.id) previousOutput_ = current;
                engine.setOutputDevice(device.id);
                found = true;
                break;
            }
        });
        return found ? Result<void>::success() : Result<void>::failure(SIPError::pjError(-1));
    }

private:
    std::vector<AudioPortDescription> current(bool output) const {
        std::vector<AudioPortDescription> ports;
        onEngine([&](SIPStack& engine) {
            const auto id = output ? engine.outputDevice() : engine.inputDevice();
            if (!id) return;
            for (const auto& device : engine.audioDevices()) {
                if (device.id != *id) continue;
                ports.push_back({device.name, device.id, output ? outputType(device.type) : inputType(device.type)});
                break;
            }
        });
        return ports;
    }

    // False when no engine runs.
    bool onEngine(const std::function<void(SIPStack&)>& work) const {
        bool ran = false;
        SIPDispatch::syncOnWorkerThread([&] {
            if (SIPStack* engine = stack_ ? stack_() : nullptr) {
                work(*engine);
                ran = true;
            }
        });
        return ran;
    }

    std::function<SIPStack*()> stack_;
    mutable std::mutex mutex_;
    AudioSessionSettings settings_;
    std::optional<std::string> previousOutput_;
};

}  // namespace

std::shared_ptr<AudioSessionPort> makeEngineAudioSessionPort(std::function<SIPStack*()> stack) {
    return std::make_shared<EngineAudioSessionPort>(std::move(stack));
}

}  // namespace sip
