#pragma once
// The settings tab: one section per settings area, each row opening that
// area's page on this screen's navigation stack (nothing without one). The
// account row names the server and the user and, after the login check,
// presents the account page; the audio row shows only while IP telephony
// runs here, the chat row only while chat is enabled. The rows are worked
// out again each time the screen appears. Main thread.

#include "QVRSimpleUI/QVSimpleTableViewController.h"

namespace app {

class SettingsRootViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    explicit SettingsRootViewController(QWidget* parent = nullptr);

    void buildTable();
    // Publishes a changed login state; when logged in, presents the account page.
    void checkAccount();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void showEvent(QShowEvent* event) override;
};

// The settings page with this screen name (as the settings window's panes
// and the settings tab name them); a placeholder for a page not built.
QWidget* makeSettingsPage(const std::string& screenName);

}  // namespace app
