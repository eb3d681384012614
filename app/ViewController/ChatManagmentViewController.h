#pragma once
// The user's own end-to-end chat devices: this device first ("This device",
// details only), then every other device of the account, each with a row to
// renew its keys and one to remove it (after a confirmation; the list loads
// again with a rescan one second later). The devices are read on a
// background queue; Ctrl+R (the desktop's reload) reads them again after a
// rescan. Only the newest load is shown: an older one finishing late is
// dropped, so a list read before a removal never brings the device back.
// A device without identifier gets no remove row, and while this device is
// unknown no device does (the own device could not be told apart).
// Titled "My chat devices"; an opener's right bar items are enabled after
// every load. Main thread, reads on the background runner.

#include <QMessageBox>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/ViewController/ChatDeviceStore.h"

namespace app {

class ChatManagmentViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<ChatDeviceStore> devices;        // none: programChatDeviceStore()
        std::function<void(std::function<void()>)> background;  // none: the global queue
    };

    explicit ChatManagmentViewController(Environment environment = {}, QWidget* parent = nullptr);

    const std::optional<std::string>& ownUser() const { return ownUser_; }
    // Reads the devices again after a rescan (the reload command).
    void refreshCommand();
    // The confirmation of the last remove row chosen, while it is open.
    QMessageBox* confirmation() const { return confirmation_; }

protected:
    void viewDidLoad() override;

private:
    struct Load {
        std::optional<std::string> user;
        std::optional<dazererkit::DeviceInfo> own;
        std::vector<dazererkit::DeviceInfo> others;
    };
    void load(bool rescan);
    void rebuild(Load load);
    void confirmRemoval(const dazererkit::DeviceInfo& device, QWidget* cell);

    Environment environment_;
    std::optional<std::string> ownUser_;
    std::uint64_t newestLoad_ = 0;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace app
