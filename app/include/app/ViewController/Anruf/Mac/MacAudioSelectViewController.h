#pragma once
// The desktop's audio device list: one radio row per output device, then
// one per input device, the current ones marked, all read from the desktop
// plug-in. Choosing a row makes that device current through the plug-in
// and reads everything again, so the marks show what the plug-in reports.
// Without a plug-in the list stays as it is (empty at first); a device list
// that does not decode is empty. Main thread.

#include <cstdint>
#include <functional>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/Models/AudioDevice.h"

namespace app {

class MacPlugin;

class MacAudioSelectViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    // Where the plug-in comes from; none: MacPluginService::shared().plugin().
    using PluginSource = std::function<MacPlugin*()>;
    explicit MacAudioSelectViewController(PluginSource plugin = {}, QWidget* parent = nullptr);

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

    PluginSource plugin_;
    AudioDevice::List outputDevices_;
    AudioDevice::List inputDevices_;
    std::uint32_t currentOutput_ = 0;
    std::uint32_t currentInput_ = 0;
};

}  // namespace app
