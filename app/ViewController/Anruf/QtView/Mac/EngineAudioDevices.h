#pragma once
// The audio device source when no desktop plug-in is loaded: the six device
// operations over the SIP engine's sound devices. Engine device ids (texts)
// get 32-bit ids in the order they are first seen, from one process table,
// so an id keeps meaning the same device across reloads (never a hash: two
// devices must never share an id). The transport follows the engine's
// device type: Bluetooth, built-in (microphone, earpiece, speaker), USB
// (headset, headphones) or unknown.
//
// A change of the engine's devices is posted as the device list's change
// notice on the default notification centre, so an open list reloads.
//
// The operations may be called from any thread; the default engine is read
// and changed on the SIP worker (the call waits for it, 2 s at most).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/AudioDevice.h"
#include "app/Service/PavonelPlugin.h"
#include "pjsipkit/SIPStack.h"

namespace app {

class EngineAudioDevices final : public CoreDataPlugin {
public:
    struct Engine {
        std::function<std::vector<sip::StackAudioDevice>()> devices;
        std::function<std::optional<std::string>()> inputDevice;
        std::function<std::optional<std::string>()> outputDevice;
        std::function<void(const std::string&)> setInputDevice;
        std::function<void(const std::string&)> setOutputDevice;
        // Tells `changed` whenever the device list or the devices in use change.
        std::function<void(std::function<void()> changed)> observe;
    };

    // Over the SIP layer's engine.
    static EngineAudioDevices& shared();
    explicit EngineAudioDevices(Engine engine);
    ~EngineAudioDevices() = default;

    std::string loadInputAudioDevicesString() override;
    std::string loadOutputAudioDevicesString() override;
    void setCurrentInputAudioDeviceWithDevice(std::uint32_t device) override;
    void setCurrentOutputAudioDeviceWithDevice(std::uint32_t device) override;
    std::uint32_t getCurrentInputDevice() override;
    std::uint32_t getCurrentOutputDevice() override;

    static AudioDeviceTransportType transport(sip::StackAudioDeviceType type);

private:
    std::string listJSON(bool input);
    std::uint32_t idFor(const std::string& engineId);
    std::optional<std::string> engineIdFor(std::uint32_t id) const;

    Engine engine_;
    mutable std::mutex mutex_;
    std::map<std::string, std::uint32_t> ids_;
    std::vector<std::string> engineIds_;  // index = id - 1
};

}  // namespace app
