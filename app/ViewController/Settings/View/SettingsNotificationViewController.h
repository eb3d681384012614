#pragma once
// The do-not-disturb page and the notification page built on it. Each
// do-not-disturb radio row sets the value it stands for (a row already on
// asks nothing); the request shows a waiting overlay taken down exactly
// once (after 10 s at the latest) and the page rebuilds when it ends.
// Without IP telephony the page links to the telephony page (pushed, or in
// a window of its own without a navigation stack). The notification page
// puts the missed-call and incoming-call switches in front. Main thread.

#include <chrono>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

class SettingsDNDTableViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDNDSafety{10};
    explicit SettingsDNDTableViewController(QWidget* parent = nullptr);

    virtual void buildTable();
    qvrsimpleui::QVSimpleTableViewSection::Ptr dndSection();
    qvrsimpleui::QVSimpleTableViewSection::Ptr sipInactiveSection();
    // Asks for do-not-disturb on or off; nothing when it already holds.
    void setDND(bool enabled);

protected:
    void viewWillAppear() override;
    void viewDidLoad() override;
};

class SettingsNotificationViewController : public SettingsDNDTableViewController {
    Q_OBJECT
public:
    explicit SettingsNotificationViewController(QWidget* parent = nullptr);
    void buildTable() override;
};

}  // namespace app
