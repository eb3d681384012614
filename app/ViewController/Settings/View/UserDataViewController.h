#pragma once
// The account page: the server and user of the login, and two ways out:
// logout (the chat history stays) or removal of the account (the message
// database goes too), each confirmed first. While a logout runs the page
// shows a waiting overlay (taken down after 300 s at the latest) and a
// second request is ignored; when the logout ends this page closes (only
// this page, and only while it still exists).
// Main thread.

#include <QPointer>
#include <chrono>
#include <memory>

#include "QVRSimpleUI/QVSimpleTableViewController.h"

class QMessageBox;
class QPushButton;

namespace app {

class PageActivityIndicator;

class UserDataViewController : public qvrsimpleui::QVSimpleTableViewController {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kLogoutSafety{300};
    explicit UserDataViewController(QWidget* parent = nullptr);

    QPushButton* logoutBarButton() const { return logoutBar_; }
    // The question on screen (tests).
    QMessageBox* question() const;
    bool logoutRunning() const { return running_; }

    // Asks whether to log out; from the bar button as a sheet, else as an alert.
    void askForLogout(bool fromBarButton);
    void logout(bool deleteMessageDB);
    void goBack();

protected:
    void viewDidLoad() override;

private:
    void buildTable();
    void confirmRemoval();

    QPushButton* logoutBar_;
    QPointer<QMessageBox> question_;
    bool running_ = false;
};

}  // namespace app
