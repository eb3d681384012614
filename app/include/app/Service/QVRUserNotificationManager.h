#pragma once
// The application's one owner of local user notifications: missed calls and
// received chat messages are posted, a message's notifications are removed
// once it is read, an incoming call's notification is removed. It also
// answers the notification centre: taps and replies (responses) and the
// decision how a notification is shown while the program is active.
//
// Threads: any thread may post or remove; delayed steps run on the main
// queue, the removal attempts in a global-queue task.

#include <memory>

namespace framework {
class VelistoMessageModel;
}

namespace app {

class CallItem;

class QVRUserNotificationManager {
public:
    virtual ~QVRUserNotificationManager() = default;
    // Posts one local notification for the missed call. Any thread.
    virtual void generateMissedCallNotification(const std::shared_ptr<CallItem>& call) = 0;
    // Posts the notification of a received message; nothing when its
    // conversation has gone. Posting again for one message replaces it.
    virtual void sendNewMessageNotification(const std::shared_ptr<framework::VelistoMessageModel>& message) = 0;
    // Removes the message's delivered notifications: six attempts a second
    // apart, so one delivered a little later is caught too.
    virtual void removeDeliveredNotifications(const std::shared_ptr<framework::VelistoMessageModel>& message) = 0;
};

}  // namespace app
