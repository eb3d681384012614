#pragma once
// The desktop's audio device list: one radio row per output device, then
// one per input device (a device with both directions as an output only),
// the current ones marked, all read from a device source: the desktop
// plug-in when one is loaded, else the SIP engine's devices. Choosing a row
// makes that device current and reads everything again, so the marks show
// what the source reports; a change of the engine's devices reloads an open
// list. Without a source the list stays as it is (empty at first); a device
// list that does not decode is empty. Main thread.

#include <cstdint>
#include <functional>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Models/AudioDevice.h"
#include "platform/Cancellable.h"

namespace app {

class MacPlugin;
class CoreDataPlugin;
using CoreDataPluginPtr = CoreDataPlugin*;

class MacAudioSelectViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    // Where the plug-in comes from; none: MacPluginService::shared().plugin().
    using PluginSource = std::function<MacPlugin*()>;
    // The device operations to use; none: no devices.
    using DeviceSource = std::function<CoreDataPlugin*()>;
    // No source given: the plug-in's devices, else the SIP engine's.
    explicit MacAudioSelectViewController(PluginSource plugin = {}, QWidget* parent = nullptr);
    explicit MacAudioSelectViewController(DeviceSource devices, QWidget* parent = nullptr);
    // The notice of a changed engine device list (on the default centre).
    static constexpr const char* kDevicesChangedNotification = "CalvoriaAudioDevicesChanged";

    virtual void reloadDevices();
    virtual qvrsimpleui::SectionList makeSections();

    const AudioDevice::List& outputDevices() const { return outputDevices_; }
    const AudioDevice::List& inputDevices() const { return inputDevices_; }
    std::uint32_t currentOutput() const { return currentOutput_; }
    std::uint32_t currentInput() const { return currentInput_; }

protected:
    void viewDidLoad() override;

private:
    qvrsimpleui::RowList rowsFor(const AudioDevice::List& devices, std::uint32_t current, bool output);

    DeviceSource devices_;
    platform::Cancellable changes_;
    AudioDevice::List outputDevices_;
    AudioDevice::List inputDevices_;
    std::uint32_t currentOutput_ = 0;
    std::uint32_t currentInput_ = 0;
};

}  // namespace app
