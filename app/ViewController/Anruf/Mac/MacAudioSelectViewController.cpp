/*
 * Lists the audio devices as radio rows, outputs in the first section and inputs in the second,
 * and switches the device when a row is chosen. reloadDevices reads the lists and the current ids
 * from the plug-in and then sets new sections, whose closures have rowsFor build rows from those
 * members. A choice writes to the plug-in and reloads, so the marks follow what the plug-in
 * reports.
 */
#include "app/ViewController/Anruf/Mac/MacAudioSelectViewController.h"

#include <QPointer>
#include <algorithm>

#include "app/Service/MacPluginService.h"

namespace app {

MacAudioSelectViewController::MacAudioSelectViewController(PluginSource plugin, QWidget* parent)
    : QVSimpleTableViewController(parent), plugin_(std::move(plugin)) {
    if (!plugin_) plugin_ = [] { return MacPluginService::shared().plugin(); };
}

void MacAudioSelectViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    reloadDevices();
}

void MacAudioSelectViewController::reloadDevices() {
    MacPlugin* plugin = plugin_();
    // Without a plug-in the lists and sections stay as they were; on the first load that means
    // none are set here.
    if (!plugin) return;
    outputDevices_ = AudioDevice::decodeListOrEmpty(plugin->coreData().loadOutputAudioDevicesString());
    // A device with both directions is offered as an output only.
    auto inputs = AudioDevice::decodeListOrEmpty(plugin->coreData().loadInputAudioDevicesString());
    // outputDevices_ must be filled before this test. With outputs 1 and 2 and inputs 2 and 3,
    // just input 3 is left.
    std::erase_if(inputs, [this](const auto& input) {
        return std::any_of(outputDevices_.begin(), outputDevices_.end(),
                           [&input](const auto& output) { return output->id() == input->id(); });
    });
    inputDevices_ = std::move(inputs);
    currentInput_ = plugin->coreData().getCurrentInputDevice();
    currentOutput_ = plugin->coreData().getCurrentOutputDevice();
    setSimpleSections(makeSections());
}

qvrsimpleui::SectionList MacAudioSelectViewController::makeSections() {
    using qvrsimpleui::QVSimpleTableViewSection;
    return {QVSimpleTableViewSection::make()->withRows([this] { return rowsFor(outputDevices_, currentOutput_, true); }),
            QVSimpleTableViewSection::make()->withRows([this] { return rowsFor(inputDevices_, currentInput_, false); })};
}

qvrsimpleui::RowList MacAudioSelectViewController::rowsFor(const AudioDevice::List& devices, std::uint32_t current,
                                                           bool output) {
    qvrsimpleui::RowList rows;
    for (const auto& device : devices) {
        // The handler holds device and screen weakly. A reload replaces the lists, so a row made
        // from an old list may find its device gone and then does nothing; the screen is checked
        // separately before it is asked to reload.
        std::weak_ptr<const AudioDevice> weakDevice = device;
        QPointer<MacAudioSelectViewController> screen(this);
        const PluginSource plugin = plugin_;
        rows.push_back(qvrsimpleui::QVSimpleTableViewRow::make(
                           device->name() + " (" + displayName(device->transport()) + ")",
                           qvrsimpleui::QVSimpleTableViewRowType::radio)
                           ->isOn(device->id() == current)
                           ->onChangeBoolValue([weakDevice, screen, plugin, output](bool) {
                               auto chosen = weakDevice.lock();
                               if (!chosen) return;
                               if (MacPlugin* p = plugin()) {
                                   if (output) {
                                       p->coreData().setCurrentOutputAudioDeviceWithDevice(chosen->id());
                                   } else {
                                       p->coreData().setCurrentInputAudioDeviceWithDevice(chosen->id());
                                   }
                               }
                               if (screen) screen->reloadDevices();
                           }));
    }
    return rows;
}

}  // namespace app
