#pragma once
// The services of later parts that the SIP registration road calls: the
// chat service's connection control and the queued alert presenter of the
// application shell. Their own parts implement them.

#include <functional>
#include <string>

#include "app/Models/QVAlertViewControllerProvider.h"
#include "platform/AppState.h"

namespace app {

// The chat service and its engine, as the network change handling drives them.
class MessengerLink {
public:
    virtual ~MessengerLink() = default;
    // The engine drops its connection; the target state is left as it is.
    virtual void disconnectClient(double timeoutSeconds, std::function<void()> completion) = 0;
    // Whether the engine was started.
    virtual bool started() = 0;
    // Records the target state "connected" and lets the engine reconnect.
    virtual void updateTargetStateConnected(bool allowStartup) = 0;
    // Starts the chat from scratch.
    virtual void startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground) = 0;
};

// The application shell's queued alert presenter.
class AlertPresenterLink {
public:
    virtual ~AlertPresenterLink() = default;
    virtual void present(AlertModel alert, const std::string& tag, bool allowReplace) = 0;
    // Opens the system settings page of this application.
    virtual void openAppSettings() = 0;
};

// The audio session's record permission. A Linux desktop has no permission
// model: the program's stand-in answers granted.
class RecordPermissionLink {
public:
    enum class Permission { undetermined, denied, granted };
    virtual ~RecordPermissionLink() = default;
    virtual Permission recordPermission() = 0;
    // Shows the system prompt; the answer arrives on any thread.
    virtual void requestRecordPermission(std::function<void(bool)> completion) = 0;
};

}  // namespace app
