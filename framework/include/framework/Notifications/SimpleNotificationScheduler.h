#pragma once
// Posts an immediate desktop notification with a title and a body, in the
// category without actions. Reports nothing: a missing notification server
// is logged by the notification centre. Any thread.

#include <string>

namespace framework {

struct SimpleNotificationScheduler {
    SimpleNotificationScheduler() = delete;

    // Posts under a new random request identifier (upper-case UUID text),
    // which the info line "Generat Local Notification for Error with id ..."
    // names. Returns that identifier.
    static std::string sendNotification(const std::string& body, const std::string& title);
};

}  // namespace framework
