#pragma once
// A freedesktop notification server (notification_server.py, python3-dbus)
// on a test's private session bus. It records every Notify it answers.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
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
        std::vector<std::string> actions;  // key, label, key, label ...
        std::uint32_t replacesId = 0;
    };
    struct Options {
        bool offerMarkup = false;
        bool offerInlineReply = false;
        // Answers every call with org.freedesktop.DBus.Error.AccessDenied.
        bool refuse = false;
        // After the first answer to a client, emits ActionInvoked for this
        // notification id and action key (a click that comes as the
        // program starts).
        std::optional<std::pair<std::uint32_t, std::string>> invokeOnContact{};
        // How late the first GetCapabilities is answered; folder() holds
        // "capabilities-answered" from just before that answer.
        std::chrono::milliseconds firstAnswerDelay{0};
    };
    static Result<std::unique_ptr<NotificationServer>> start(const DbusSession& session, Options options);

    // Starts the server on `session`; with `offerMarkup` it lists
    // "body-markup" among its capabilities.
    static Result<std::unique_ptr<NotificationServer>> start(const DbusSession& session, bool offerMarkup);

    // The Notify calls answered so far, in order.
    std::vector<Notification> notifications() const;
    // Waits until at least `count` calls were answered; the calls then.
    std::vector<Notification> waitForNotifications(std::size_t count,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The ids passed to CloseNotification so far, in order.
    std::vector<std::uint32_t> closed() const;
    // Makes the server emit what a user's answer emits: ActionInvoked
    // (arg: the action key, "default" for a click), NotificationReplied
    // (arg: the text) or NotificationClosed (arg: the reason).
    void emit(const std::string& signal, std::uint32_t id, const std::string& arg) const;
    std::string logTail() const { return process_->logTail(); }
    // The server's unique bus name (":1.7"), the owner of its well-known name.
    std::string uniqueName() const;
    // The server's folder: "record" (one JSON line per Notify) and
    // "commands" (the lines emit() appends), for a process that drives the
    // server without this object.
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    explicit NotificationServer(TempDir dir) : dir_(std::move(dir)) {}

    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
