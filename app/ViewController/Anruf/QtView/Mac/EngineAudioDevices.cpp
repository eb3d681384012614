/*
 * Translates between the engine's text device ids and the numeric ids of the plug-in interface,
 * and lists the devices as JSON. Requests pass through a set of replaceable functions; the default
 * set sends each one to the SIP worker and blocks until an answer or a timeout. Listing devices or
 * asking for the current one hands out numbers, and the setters turn such a number back into the
 * engine's id. The mutex guards just this id table and is not held during engine calls.
 */
#include "app/ViewController/Anruf/QtView/Mac/EngineAudioDevices.h"

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"
#include "pjsipkit/SIPDispatch.h"
#include "pjsipkit/SIPUserAgent.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

// Runs `work` with the engine on the SIP worker and waits for its answer.
template <class T>
T onEngine(std::function<T(sip::SIPStack&)> work, T fallback) {
    // Shared with the queued work, which may finish after the caller has given up waiting and must
    // still have a promise to fulfil.
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    auto run = [promise, work, fallback] {
        auto agent = sip::SIPUserAgent::shared();
        sip::SIPStack* engine = agent ? agent->stack() : nullptr;
        promise->set_value(engine ? work(*engine) : fallback);
    };
    // On the worker itself the work runs directly; queueing it and then waiting would block the
    // very thread that has to run it.
    if (sip::SIPDispatch::shared().isWorkerThread()) run();
    else sip::SIPDispatch::shared().onWorkerThread(run);
    // A timeout does not cancel the work: a device choice may still take effect later although the
    // caller already got the fallback.
    if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return fallback;
    return answer.get();
}

EngineAudioDevices::Engine layerEngine() {
    EngineAudioDevices::Engine engine;
    engine.devices = [] {
        return onEngine<std::vector<sip::StackAudioDevice>>([](sip::SIPStack& e) { return e.audioDevices(); }, {});
    };
    engine.inputDevice = [] {
        return onEngine<std::optional<std::string>>([](sip::SIPStack& e) { return e.inputDevice(); }, std::nullopt);
    };
    engine.outputDevice = [] {
        return onEngine<std::optional<std::string>>([](sip::SIPStack& e) { return e.outputDevice(); }, std::nullopt);
    };
    engine.setInputDevice = [](const std::string& id) {
        // The comma expression yields true after the call, because onEngine needs a value to hand
        // back.
        onEngine<bool>([id](sip::SIPStack& e) { return e.chooseInputDevice(id), true; }, false);
    };
    engine.setOutputDevice = [](const std::string& id) {
        onEngine<bool>([id](sip::SIPStack& e) { return e.chooseOutputDevice(id), true; }, false);
    };
    engine.observe = [](std::function<void()> changed) {
        onEngine<bool>([changed](sip::SIPStack& e) { return e.setAudioDevicesChanged([changed](int) { changed(); }), true; },
                       false);
    };
    return engine;
}

}  // namespace

EngineAudioDevices& EngineAudioDevices::shared() {
    static EngineAudioDevices* devices = new EngineAudioDevices(layerEngine());  // for the life of the process
    return *devices;
}

EngineAudioDevices::EngineAudioDevices(Engine engine) : engine_(std::move(engine)) {
    // Only observe may be left empty; the other functions are called without a check.
    if (engine_.observe)
        engine_.observe([] {
            platform::NotificationCenter::defaultCenter().post(MacAudioSelectViewController::kDevicesChangedNotification);
        });
}

AudioDeviceTransportType EngineAudioDevices::transport(sip::StackAudioDeviceType type) {
    switch (type) {
        case sip::StackAudioDeviceType::bluetooth: return AudioDeviceTransportType::bluetooth;
        case sip::StackAudioDeviceType::microphone:
        case sip::StackAudioDeviceType::earpiece:
        case sip::StackAudioDeviceType::speaker: return AudioDeviceTransportType::builtIn;
        case sip::StackAudioDeviceType::headset:
        case sip::StackAudioDeviceType::headphones: return AudioDeviceTransportType::usb;
        default: return AudioDeviceTransportType::unknown;
    }
}

std::uint32_t EngineAudioDevices::idFor(const std::string& engineId) {
    std::lock_guard lock(mutex_);
    // If the id is already known, emplace changes nothing and returns the old entry. For example,
    // "a", "b", "a" give 1, 2, 1. Numbers start at 1, which leaves 0 to mean no device.
    auto [it, added] = ids_.emplace(engineId, static_cast<std::uint32_t>(engineIds_.size() + 1));
    if (added) engineIds_.push_back(engineId);
    return it->second;
}

std::optional<std::string> EngineAudioDevices::engineIdFor(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    // With two known ids, 1 and 2 map to indexes 0 and 1, while 0 and 3 give no result.
    if (id == 0 || id > engineIds_.size()) return std::nullopt;
    return engineIds_[id - 1];
}

std::string EngineAudioDevices::listJSON(bool input) {
    auto list = nlohmann::json::array();
    for (const auto& device : engine_.devices()) {
        // A device that can both capture and play passes in either direction and appears in both
        // lists under the same id.
        if (input ? !device.canCapture : !device.canPlay) continue;
        list.push_back({{"id", idFor(device.id)},
                        {"name", device.name},
                        {"channels", 1},
                        {"transport", static_cast<int>(transport(device.type))}});
    }
    // Invalid UTF-8 in a device name is replaced; with the default handling dump() would throw.
    // The indent of -1 keeps the text on one line.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EngineAudioDevices::loadInputAudioDevicesString() { return listJSON(true); }
std::string EngineAudioDevices::loadOutputAudioDevicesString() { return listJSON(false); }

void EngineAudioDevices::setCurrentInputAudioDeviceWithDevice(std::uint32_t device) {
    // A number that was never handed out is ignored and leaves the current device as it is.
    if (auto id = engineIdFor(device)) engine_.setInputDevice(*id);
}

void EngineAudioDevices::setCurrentOutputAudioDeviceWithDevice(std::uint32_t device) {
    if (auto id = engineIdFor(device)) engine_.setOutputDevice(*id);
}

std::uint32_t EngineAudioDevices::getCurrentInputDevice() {
    auto id = engine_.inputDevice();
    // The current device gets a number here even if no list has been loaded yet, and a later list
    // shows it under that same number.
    return id ? idFor(*id) : 0;
}

std::uint32_t EngineAudioDevices::getCurrentOutputDevice() {
    auto id = engine_.outputDevice();
    return id ? idFor(*id) : 0;
}

}  // namespace app
