#pragma once
// The Chat settings page: chat devices, who may see the user's presence
// and whether the phone state shows in the chat (both written to the PBX
// first and stored only once it accepted; a refusal shows the error and
// leaves the row as it was), the proposed status texts, a repair of the
// own encryption devices on the servers, and the general avatar section.

#include <QPointer>
#include <chrono>
#include <memory>

#include "app/ViewController/Settings/View/SimpleGroupTableViewController.h"

namespace app {

class SettingsMessagingTableViewGroup : public SimpleTableViewGroup {
public:
    explicit SettingsMessagingTableViewGroup(QWidget* page = nullptr) : page_(page) {}
    qvrsimpleui::SectionList sections() override;
    void setPage(QWidget* page) { page_ = page; }

private:
    QPointer<QWidget> page_;
};

class SettingsMessagingTableViewController : public SimpleGroupTableViewController {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRepairSafety{120};
    explicit SettingsMessagingTableViewController(QWidget* parent = nullptr);
    // The device repair with its waiting overlay and result alert.
    void checkAndRepairDevices();
};

}  // namespace app
