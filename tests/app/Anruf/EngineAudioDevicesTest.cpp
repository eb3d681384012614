// The audio device list over the SIP engine's devices (the source used when
// no desktop plug-in is loaded), on a table of engine devices: ids in
// first-seen order that stay over reloads, transports, a device with both
// directions listed once, a choice that sets once and reads both lists
// again, and a device change reloading the open list.

#include <gtest/gtest.h>

#include "app/ViewController/Anruf/QtView/Mac/EngineAudioDevices.h"
#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"
#include "framework/L10n/L10n.h"
#include "uikit/OffscreenApp.h"

namespace {

using sip::StackAudioDeviceType;

class EngineAudio : public testing::Test {
protected:
    void SetUp() override { uikit::OffscreenApp::instance(); }

    app::EngineAudioDevices::Engine engine() {
        app::EngineAudioDevices::Engine e;
        e.devices = [this] {
            ++reads;
            return table;
        };
        e.inputDevice = [this] { return input; };
        e.outputDevice = [this] { return output; };
        e.setInputDevice = [this](const std::string& id) { sets.push_back("in " + id), input = id; };
        e.setOutputDevice = [this](const std::string& id) { sets.push_back("out " + id), output = id; };
        e.observe = [this](std::function<void()> changed) { changedHandler = std::move(changed); };
        return e;
    }
    // Row texts of the list's sections, "*" marking the chosen one.
    static std::vector<std::string> rows(app::MacAudioSelectViewController& list) {
        std::vector<std::string> out;
        for (const auto& device : list.outputDevices())
            out.push_back("out " + device->name() + " " + app::displayName(device->transport()) +
                          (device->id() == list.currentOutput() ? " *" : ""));
        for (const auto& device : list.inputDevices())
            out.push_back("in " + device->name() + " " + app::displayName(device->transport()) +
                          (device->id() == list.currentInput() ? " *" : ""));
        return out;
    }

    uikit::MainQueueDrainer drainer;
    std::vector<sip::StackAudioDevice> table{
        {"pulse:headset", "Headset", StackAudioDeviceType::headset, true, true},
        {"pulse:speaker", "Speaker", StackAudioDeviceType::speaker, false, true},
        {"pulse:bt", "Earbuds", StackAudioDeviceType::bluetooth, false, true},
        {"pulse:mic", "Microphone", StackAudioDeviceType::microphone, true, false},
        {"pulse:odd", "Odd", StackAudioDeviceType::other, true, false},
    };
    std::optional<std::string> input{"pulse:mic"}, output{"pulse:speaker"};
    std::vector<std::string> sets;
    int reads = 0;
    std::function<void()> changedHandler;
};

TEST_F(EngineAudio, ListsChoosesAndKeepsIds) {
    app::EngineAudioDevices devices(engine());
    app::MacAudioSelectViewController list([&devices]() -> app::CoreDataPlugin* { return &devices; });
    list.loadViewIfNeeded();
    EXPECT_EQ(rows(list), (std::vector<std::string>{"out Headset USB", "out Speaker BuiltIn *", "out Earbuds Bluetooth",
                                                    "in Microphone BuiltIn *", "in Odd " + framework::L10n::unknown()}))
        << "the headset with both directions once, as an output";

    const auto earbuds = list.outputDevices()[2]->id();
    const int before = reads;
    devices.setCurrentOutputAudioDeviceWithDevice(earbuds);
    list.reloadDevices();
    EXPECT_EQ(sets, std::vector<std::string>{"out pulse:bt"});
    EXPECT_EQ(reads - before, 2) << "both lists read again";
    EXPECT_EQ(list.currentOutput(), earbuds);

    // A device gone and a new one: the others keep their ids.
    table.erase(table.begin() + 1);
    table.push_back({"pulse:usb2", "Dock", StackAudioDeviceType::headphones, false, true});
    changedHandler();
    drainer.drain();
    EXPECT_EQ(list.outputDevices()[1]->id(), earbuds) << "an open list reloads on a change";
    EXPECT_EQ(list.outputDevices().back()->name(), "Dock");
    EXPECT_GT(list.outputDevices().back()->id(), earbuds);
    devices.setCurrentInputAudioDeviceWithDevice(999);
    EXPECT_EQ(sets.size(), 1u) << "an unknown id sets nothing";
}

}  // namespace
