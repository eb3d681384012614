/*
 * Shows the account's chat devices as table sections, built again from scratch after each read.
 * Opening the screen, the reload command and a finished removal all go through load, which reads
 * the store on the background runner and posts the result to the main queue, where rebuild
 * replaces the sections. Background work holds the store by shared pointer and reaches the screen
 * only through callbacks tied to the widget's lifetime. Closing the screen during a read is
 * therefore harmless.
 */
#include "app/ViewController/ChatManagmentViewController.h"

#include <QMessageBox>
#include <QShortcut>

#include "QVLogging/LoggerProvider.h"
#include "app/ViewController/AlertPresentation.h"
#include "app/ViewController/Kontakte/View/ContactDetailChatClientManagementViewController.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/L10n/L10n.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

using namespace std::chrono_literals;

ChatManagmentViewController::ChatManagmentViewController(Environment environment, QWidget* parent)
    : qvrsimpleui::QVSimpleTableViewController(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("ChatManagmentViewController"));
    navigationItem().title = QString::fromStdString(framework::L10n::chatDevicesMngmt());
    // Both defaults must be in place before the first load, which uses the store and the runner
    // without checking them.
    if (!environment_.devices) environment_.devices = programChatDeviceStore();
    if (!environment_.background)
        environment_.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    // The desktop has no pull to refresh: the reload command reads again.
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The shortcut fires only while the focus is in this screen or one of its children, so Ctrl+R
    // elsewhere in the window is left alone.
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, &ChatManagmentViewController::refreshCommand);
}

void ChatManagmentViewController::viewDidLoad() {
    QVSimpleTableViewController::viewDidLoad();
    load(false);
}

void ChatManagmentViewController::refreshCommand() {
    qvlogging::LoggerProvider::shared()->info("->");
    load(true);
}

void ChatManagmentViewController::load(bool rescan) {
    // Each load takes the next number and its result is shown only if no later load began. For
    // example, opening takes 1 and Ctrl+R takes 2; if read 1 finishes last, 1 differs from 2 and
    // it is dropped. The counter needs no lock because it is touched on the main thread only.
    const std::uint64_t generation = ++newestLoad_;
    auto devices = environment_.devices;
    auto show = whileWidgetLives(this, [generation](ChatManagmentViewController& screen, Load read) {
        // Only the newest load shows: an older one read before a change.
        if (generation != screen.newestLoad_) return;
        screen.rebuild(std::move(read));
    });
    environment_.background([show, devices, rescan] {
        Load read;
        // The order matters: the user read here selects the devices for both the rescan and the
        // list, and the rescan is requested before the devices are read.
        read.user = devices->ownUser();
        if (rescan) devices->rescanUserDevices(read.user);
        read.own = devices->ownDeviceInfo();
        read.others = devices->deviceInfo(read.user);
        platform::MainQueue::async([show, read = std::move(read)]() mutable { show(std::move(read)); });
    });
}

void ChatManagmentViewController::rebuild(Load load) {
    ownUser_ = load.user;
    for (auto& item : navigationItem().rightBarButtonItems)
        if (item) item->setEnabled(true);
    qvrsimpleui::SectionList sections;
    const std::optional<std::string> ownId = load.own ? load.own->deviceId : std::nullopt;
    auto devices = environment_.devices;
    // Captures the store rather than the screen, so the rows' renew action does not depend on this
    // object.
    const auto rekey = [devices](const std::string& user, const std::string& id) { devices->rekeyDevice(user, id); };
    if (load.own)
        sections.push_back(
            buildDeviceSections(*load.own, nullptr, std::nullopt, nullptr, rekey)->withTitle(framework::L10n::thisDevice()));
    for (const auto& device : load.others) {
        // The account's list can contain this device too, which already has the first section.
        if (device.deviceId == ownId) continue;
        // A device can be removed only by its identifier, and only once this
        // device is known: otherwise it could be this very device.
        std::function<void(QWidget*)> remove;
        if (device.deviceId && load.own)
            remove = whileWidgetLives(this, [device](ChatManagmentViewController& screen, QWidget* cell) {
                screen.confirmRemoval(device, cell);
            });
        sections.push_back(buildDeviceSections(device, remove, ownUser_.value_or(""), this, rekey)->withTitle(""));
    }
    setSimpleSections(std::move(sections));
}

// Nothing is removed until the destructive button is chosen; cancel has no handler. The handler
// copies the identifier, so it does not depend on the device reference outliving this call.
void ChatManagmentViewController::confirmRemoval(const dazererkit::DeviceInfo& device, QWidget*) {
    auto devices = environment_.devices;
    auto background = environment_.background;
    auto reload = whileWidgetLives(this, [](ChatManagmentViewController& screen) { screen.load(true); });
    AlertModel alert{framework::L10n::chatDevRemoveTitle(device.deviceName.value_or("")), "",
                     {{framework::L10n::cancel(), AlertAction::Style::cancel, nullptr},
                      {framework::L10n::delete_(), AlertAction::Style::destructive,
                       [reload, devices, background, id = device.deviceId](const AlertAction&) {
                           // The removal goes ahead when the screen was closed meanwhile.
                           background([reload, devices, id] {
                               // Runs on the background runner, while the reload is posted to the
                               // main queue because load changes the screen's counter. That reload
                               // takes a new number, so a read begun before it can no longer
                               // replace its list.
                               devices->removeDeviceAndPrekeyBundle(id);
                               // The server needs a moment before a rescan sees the removal.
                               platform::MainQueue::asyncAfter(1s, reload);
                           });
                       }}}};
    // The guarded pointer turns null by itself when the alert is deleted.
    confirmation_ = presentAlert(*this, alert, "removeDeviceAlert");
}

}  // namespace app
