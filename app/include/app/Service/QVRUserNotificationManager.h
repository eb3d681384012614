#pragma once
// The user-notification manager of the chat service's part: it posts the
// application's local notifications. The service object only asks it for
// missed-call notifications; its own part implements it.

#include <memory>

namespace app {

class CallItem;
class NavigationCoordinator;

class QVRUserNotificationManager {
public:
    virtual ~QVRUserNotificationManager() = default;
    // Where a tapped notification opens its conversation: the coordinator
    // of the main window that connected last (held weakly). Main thread.
    static std::weak_ptr<NavigationCoordinator>& navigationCoordinator();
    // Posts one local notification for the missed call. Any thread.
    virtual void generateMissedCallNotification(const std::shared_ptr<CallItem>& call) = 0;
};

}  // namespace app
