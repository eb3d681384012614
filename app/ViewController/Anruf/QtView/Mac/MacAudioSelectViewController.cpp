/*
 * Feeds a two-section radio list from a device source and writes the chosen device back to it.
 * Both constructors end in one DeviceSource, which is asked again on each reload and each choice,
 * so no plug-in pointer is kept between calls. reloadDevices() alone fills the lists and current
 * ids; it runs on load, after a device notification and after a choice, and then hands new
 * sections to the base class.
 */
#include "app/ViewController/Anruf/QtView/Mac/MacAudioSelectViewController.h"

#include <algorithm>

#include "app/Service/MacPluginService.h"
#include "app/ViewController/Anruf/QtView/Mac/EngineAudioDevices.h"
#include "app/Views/WidgetLifetime.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

// Only an empty plug-in source falls back to the engine's devices. A given source that returns
// null yields null, so reloadDevices() then leaves the list alone.
MacAudioSelectViewController::DeviceSource fromPlugin(MacAudioSelectViewController::PluginSource plugin) {
    if (!plugin)
        return []() -> CoreDataPlugin* {
            if (MacPlugin* loaded = MacPluginService::shared().plugin()) return &loaded->coreData();
            return &EngineAudioDevices::shared();
        };
    return [plugin = std::move(plugin)]() -> CoreDataPlugin* {
        MacPlugin* loaded = plugin();
        return loaded ? &loaded->coreData() : nullptr;
    };
}

}  // namespace

MacAudioSelectViewController::MacAudioSelectViewController(PluginSource plugin, QWidget* parent)
    : MacAudioSelectViewController(fromPlugin(std::move(plugin)), parent) {}

MacAudioSelectViewController::MacAudioSelectViewController(DeviceSource devices, QWidget* parent)
    : QVSimpleTableViewController(parent), devices_(std::move(devices)) {
    // Calling an empty std::function throws, so it is replaced by one that returns null; devices_
    // can then be called without a test.
    if (!devices_) devices_ = [] { return static_cast<CoreDataPlugin*>(nullptr); };
}

void MacAudioSelectViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    auto reload = whileWidgetLives(this, [](MacAudioSelectViewController& screen) { screen.reloadDevices(); });
    // The handler only queues the reload. The screen may be gone when the queue gets to it, hence
    // the whileWidgetLives wrapper instead of a bare this.
    changes_ = platform::NotificationCenter::defaultCenter().addObserver(
        kDevicesChangedNotification, [reload](const auto&) { platform::MainQueue::async(reload); });
    reloadDevices();
}

void MacAudioSelectViewController::reloadDevices() {
    CoreDataPlugin* source = devices_();
    // Leaves before any member changes, so the lists and the current ids still belong to the same
    // reading.
    if (!source) return;
    outputDevices_ = AudioDevice::decodeListOrEmpty(source->loadOutputAudioDevicesString());
    // A device with both directions is offered as an output only.
    auto inputs = AudioDevice::decodeListOrEmpty(source->loadInputAudioDevicesString());
    // Needs outputDevices_ filled first. With outputs 1, 2 and inputs 2, 3 only input 3 stays; if
    // 2 is the current input, no input row is marked.
    std::erase_if(inputs, [this](const auto& input) {
        return std::any_of(outputDevices_.begin(), outputDevices_.end(),
                           [&input](const auto& output) { return output->id() == input->id(); });
    });
    inputDevices_ = std::move(inputs);
    currentInput_ = source->getCurrentInputDevice();
    currentOutput_ = source->getCurrentOutputDevice();
    // Comes last because the row closures read the lists and ids from the members, not from
    // copies.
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
        // A reload replaces the lists that own the devices. A row left from an earlier reading
        // then finds its device gone and does nothing.
        std::weak_ptr<const AudioDevice> weakDevice = device;
        auto reload = whileWidgetLives(this, [](MacAudioSelectViewController& screen) { screen.reloadDevices(); });
        // Hides the parameter of the same name inside the body; the loop has already bound its
        // range. The copy lets the handler reach the source without the screen.
        const DeviceSource devices = devices_;
        rows.push_back(qvrsimpleui::QVSimpleTableViewRow::make(
                           device->name() + " (" + displayName(device->transport()) + ")",
                           qvrsimpleui::QVSimpleTableViewRowType::radio)
                           ->isOn(device->id() == current)
                           ->onChangeBoolValue([weakDevice, reload, devices, output](bool) mutable {
                               auto chosen = weakDevice.lock();
                               if (!chosen) return;
                               if (CoreDataPlugin* source = devices()) {
                                   if (output) source->setCurrentOutputAudioDeviceWithDevice(chosen->id());
                                   else source->setCurrentInputAudioDeviceWithDevice(chosen->id());
                               }
                               reload();
                           }));
    }
    return rows;
}

}  // namespace app
