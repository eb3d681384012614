#pragma once
// A chat partner's devices, one section each: identifier, name, when it
// was set up and last read a message, and the short hash of its identity
// key that two users compare to verify each other. With the partner's user
// id each device offers a new encryption session (re-key); the refresh
// command reads the list anew from the servers.
//
// The list handed over by the opener is shown as it is; only a rescan reads
// it again (off the main thread, then assigned and shown on main).
// Main thread.

#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DazErerKit/DeviceInfo.h"
#include "QVRSimpleUI/QVSimpleTableViewController.h"
#include "app/ViewController/Kontakte/View/ContactChatServices.h"
#include "app/ViewController/QVRViewController.h"

namespace app {

// The device's section. `deleteAction` (the own devices' list) adds a
// delete row; a non-empty `userId` with a device identifier adds the re-key
// row, whose confirmation `presenter` shows and whose action `rekey` runs.
qvrsimpleui::QVSimpleTableViewSection::Ptr buildDeviceSections(
    const dazererkit::DeviceInfo& device, std::function<void(QWidget* cell)> deleteAction,
    const std::optional<std::string>& userId, QWidget* presenter,
    std::function<void(const std::string& userId, const std::string& deviceId)> rekey);

// A device date as shown: only the internet date-time form with seconds and
// a zone ("2023-04-05T06:07:08Z", "...+02:00") is read; none otherwise.
std::optional<std::string> deviceDateText(const std::optional<std::string>& isoText);
// The identity key's short hash (dotted SHA-256), "unknown" without a key.
std::string deviceFingerprintText(const dazererkit::DeviceInfo& device);
// Outside text as a row shows it: control characters as blanks, cut at a
// length a row can show.
std::string deviceShownText(std::string_view text);

class ContactDetailChatClientManagementViewController : public QVRViewController {
    Q_OBJECT
public:
    explicit ContactDetailChatClientManagementViewController(ContactChatServices chat, QWidget* parent = nullptr);

    std::optional<std::vector<dazererkit::DeviceInfo>> identityKeys;
    std::optional<std::string> userId;

    qvrsimpleui::QVSimpleTableViewController* table() const { return table_; }
    void rebuildSections();
    // With a user id: rescan, read the list, show it. Without: nothing.
    void forceRescan();

    bool canPerformAction(const std::string& action) const override;
    void performAction(const std::string& action) override;

protected:
    void viewDidLoad() override;

private:
    ContactChatServices chat_;
    qvrsimpleui::QVSimpleTableViewController* table_;
};

}  // namespace app
