#pragma once
// A freedesktop notification server (notification_server.py, python3-dbus)
// on a test's private session bus. It records every Notify it answers.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class NotificationServer {
public:
    struct Notification {
        std::uint32_t id = 0;
        std::string appName;
        std::string summary;
        std::string body;
        std::map<std::string, std::string> hints;
    };

    // Starts the server on `session`; with `offerMarkup` it lists
    // "body-markup" among its capabilities.
    static Result<std::unique_ptr<NotificationServer>> start(const DbusSession& session, bool offerMarkup);

    // The Notify calls answered so far, in order.
    std::vector<Notification> notifications() const;
    // Waits until at least `count` calls were answered; the calls then.
    std::vector<Notification> waitForNotifications(std::size_t count,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    std::string logTail() const { return process_->logTail(); }

private:
    explicit NotificationServer(TempDir dir) : dir_(std::move(dir)) {}

    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
