#pragma once
// The user-notification manager of the chat service's part: it posts the
// application's local notifications. The service object only asks it for
// missed-call notifications; its own part implements it.

#include <memory>

namespace app {

class CallItem;

class QVRUserNotificationManager {
public:
    virtual ~QVRUserNotificationManager() = default;
    // Posts one local notification for the missed call. Any thread.
    virtual void generateMissedCallNotification(const std::shared_ptr<CallItem>& call) = 0;
};

}  // namespace app
