// The audio session on the SIP engine's sound devices. Session settings and
// activation mean nothing to a desktop sound server: they are recorded. The
// inputs are the engine's capture devices, typed by what the engine says of
// them (microphone: built-in; headset; Bluetooth); the loudspeaker is the
// engine's speaker-type output. Device reads and changes run on the SIP
// worker and wait for it.

#include <pjsipkit/media/AudioSessionManager.h>

#include <pjsipkit/SIPDispatch.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sip {

namespace {

// Only the three capture kinds have a port type of their own. A device that can capture but is
// typed as speaker, earpiece or headphones is still listed, as other.
AudioPortType inputType(StackAudioDeviceType type) {
    switch (type) {
        case StackAudioDeviceType::microphone: return AudioPortType::builtInMic;
        case StackAudioDeviceType::headset: return AudioPortType::headsetMic;
        case StackAudioDeviceType::bluetooth: return AudioPortType::bluetooth;
        default: return AudioPortType::other;
    }
}

// Headset and headphones become one output type, so a single headset shows as headsetMic among the
// inputs and as headphones among the outputs.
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

// Two kinds of call live here. The session setters touch only settings_ under the mutex and
// succeed with no engine running; everything about devices goes through onEngine and comes back
// empty or as a failure when the work has no result.
class EngineAudioSessionPort : public AudioSessionPort, public std::enable_shared_from_this<EngineAudioSessionPort> {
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

    // An empty list can mean no capture device, no engine, or a worker that did not finish in
    // time; callers cannot tell these apart.
    std::vector<AudioPortDescription> availableInputs() const override {
        return onEngine([](SIPStack& engine) {
                   std::vector<AudioPortDescription> inputs;
                   for (const auto& device : engine.audioDevices()) {
                       if (device.canCapture) inputs.push_back({device.name, device.id, inputType(device.type)});
                   }
                   return inputs;
               })
            .value_or(std::vector<AudioPortDescription>{});
    }
    std::vector<AudioPortDescription> currentInputs() const override { return current(false); }
    std::vector<AudioPortDescription> currentOutputs() const override { return current(true); }

    Result<void> setPreferredInput(const std::optional<AudioPortDescription>& port) override {
        // No port means no preference: the engine keeps its present input, and nothing is asked of
        // the worker.
        if (!port) return Result<void>::success();
        // The uid is copied into the work, since the caller's port may be gone if the work runs
        // after the wait ended. Success says that the work ran; setInputDevice itself returns
        // nothing to check.
        const bool done = onEngine([uid = port->uid](SIPStack& engine) {
                              engine.setInputDevice(uid);
                              return true;
                          }).has_value();
        return done ? Result<void>::success() : Result<void>::failure(SIPError::pjError(-1));
    }

    // With output A in use and speaker S, true stores A and switches to S. A second true finds A
    // stored and keeps it. False then switches back to A and clears the store, and a further false
    // succeeds without touching the engine.
    Result<void> overrideOutputToSpeaker(bool speaker) override {
        auto self = shared_from_this();
        const bool found = onEngine([self, speaker](SIPStack& engine) {
                               if (!speaker) {
                                   std::lock_guard lock(self->mutex_);
                                   if (!self->previousOutput_) return true;  // no override to remove
                                   engine.setOutputDevice(*self->previousOutput_);
                                   self->previousOutput_.reset();
                                   return true;
                               }
                               for (const auto& device : engine.audioDevices()) {
                                   // The first playable speaker in the engine's order is taken.
                                   if (!device.canPlay || device.type != StackAudioDeviceType::speaker) continue;
                                   const auto current = engine.outputDevice();
                                   std::lock_guard lock(self->mutex_);
                                   // Read before the switch, or the speaker itself would be
                                   // remembered. Nothing is stored when the speaker is already in
                                   // use or no output is known, so a later false leaves the output
                                   // alone.
                                   if (!self->previousOutput_ && current && *current != device.id) {
                                       self->previousOutput_ = current;
                                   }
                                   engine.setOutputDevice(device.id);
                                   return true;
                               }
                               // Without a speaker the output stays unchanged and the caller gets
                               // a failure.
                               return false;
                           }).value_or(false);
        return found ? Result<void>::success() : Result<void>::failure(SIPError::pjError(-1));
    }

private:
    // Gives at most one port: none when the engine reports no device in use, or when its id is not
    // in the device list.
    std::vector<AudioPortDescription> current(bool output) const {
        return onEngine([output](SIPStack& engine) {
                   std::vector<AudioPortDescription> ports;
                   const auto id = output ? engine.outputDevice() : engine.inputDevice();
                   if (!id) return ports;
                   for (const auto& device : engine.audioDevices()) {
                       if (device.id != *id) continue;
                       ports.push_back(
                           {device.name, device.id, output ? outputType(device.type) : inputType(device.type)});
                       break;
                   }
                   return ports;
               })
            .value_or(std::vector<AudioPortDescription>{});
    }

    // The work's result on the worker; nothing when no engine runs or the
    // worker did not finish it in time. The work owns what it uses (a wait
    // that gives up may see it end later).
    template <class Work>
    auto onEngine(Work work) const -> std::optional<decltype(work(std::declval<SIPStack&>()))> {
        using Value = decltype(work(std::declval<SIPStack&>()));
        // Held on the heap and shared with the work, so a late finish writes here and not into a
        // stack frame that has ended.
        auto result = std::make_shared<std::optional<Value>>();
        auto self = shared_from_this();
        // Do not call this with mutex_ held: the speaker work locks it on the worker while the
        // caller waits.
        const bool ran = SIPDispatch::syncOnWorkerThread([self, work, result] {
            // The engine is looked up anew on the worker for each piece of work and its pointer is
            // not kept. An empty stack_ or a null engine leaves the result empty.
            if (SIPStack* engine = self->stack_ ? self->stack_() : nullptr) *result = work(*engine);
        });
        // Return before reading the result, as the work may still be writing it.
        if (!ran) return std::nullopt;
        return *result;
    }

    std::function<SIPStack*()> stack_;
    // Guards settings_ and previousOutput_, which are reached from callers' threads and from the
    // worker.
    mutable std::mutex mutex_;
    AudioSessionSettings settings_;
    // The output to return to; set only while a speaker override that replaced another device is
    // in force.
    std::optional<std::string> previousOutput_;
};

}  // namespace

// The port must be owned by a shared_ptr from the start: onEngine calls shared_from_this, which
// throws otherwise.
std::shared_ptr<AudioSessionPort> makeEngineAudioSessionPort(std::function<SIPStack*()> stack) {
    return std::make_shared<EngineAudioSessionPort>(std::move(stack));
}

}  // namespace sip
