#pragma once
// What the walkthrough takes from outside. The program installs nothing and
// gets the process's services; tests install their own service object,
// permission answers, alert presenter and start-sequence steps. Every member
// left empty falls back as its comment says.

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/WalkThrough/ServerInfo.h"
#include "framework/Contacts/AdressBookConnector.h"

namespace qvlogging {
class Logger;
}

namespace app {

class QVServiceManager;

enum class NotificationAuthorization { notDetermined, denied, authorized };
enum class RecordPermissionState { undetermined, denied, granted };

struct WalkThroughEnvironment {
    using Clock = std::chrono::system_clock;

    // The service object; none: QVServiceManager::sharedInstance().
    std::function<std::shared_ptr<QVServiceManager>()> service;
    // The wall clock of the "ignore until" dates; none: the system clock.
    std::function<Clock::time_point()> now;
    // Runs the login's network work; none: the global queue.
    std::function<void(std::function<void()>)> background;
    // Runs the desktop road of the SIP step (false: the handheld road).
    bool desktop = true;
    // The number-range table; none: ServerInfo::table().
    std::optional<std::vector<ServerInfo>> servers;
    // The edition's default server and SIP default; none: the edition's.
    std::optional<std::string> defaultServer;
    std::optional<bool> makeIPDefaultOnActivate;

    // Microphone: none: granted (the desktop needs no permission).
    std::function<RecordPermissionState()> recordPermission;
    std::function<void(std::function<void(bool)>)> requestRecordPermission;
    // Contacts: none: the process's address book (asks with a dialog).
    std::function<framework::CNAuthorizationStatus()> contactsAuthorization;
    std::function<void(std::function<void()>)> requestContacts;
    // Notifications: none: authorised (the desktop needs no permission).
    std::function<void(std::function<void(NotificationAuthorization)>)> notificationSettings;
    std::function<void(std::function<void()>)> registerNotifications;
    // Alternate application icons; each none: the desktop's
    // (AlternateIcons::shared(), which switches them where the program is
    // installed with its desktop entry).
    std::optional<bool> supportsAlternateIcons;
    std::function<std::optional<std::string>()> alternateIconName;
    std::function<void(const std::optional<std::string>&, std::function<void(std::optional<std::string>)>)>
        setAlternateIconName;

    // The debug settings screen; none: a placeholder screen of that name.
    std::function<QWidget*()> makeDebugScreen;
    // Shows an error alert above `over`; `ok` runs when it is closed. None:
    // a message box.
    std::function<void(QWidget* over, const std::string& message, std::function<void()> ok)> showErrorAlert;
    // The logout sequence; none: LogoutService::shared().
    std::function<void(bool deleteMessageDB, std::optional<std::string> currentIMUser, bool hasSession,
                       std::function<void()> completion)>
        logout;

    // The start sequence's nine steps in order, each calling its argument
    // when done; an empty entry: the service object's call.
    struct StartSteps {
        using Step = std::function<void(std::function<void()>)>;
        Step kurzwahl, voicemail, callList, favoriten, participants, pushToken, settings, startIM, timelines;
        // After the steps, not awaited; none: the own chat devices' rescan.
        std::function<void()> rescanUserDevices;
    };
    StartSteps startSteps;
};

}  // namespace app
