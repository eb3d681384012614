#pragma once
// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus, spoken with GDBus).
//
// `add` posts and reports nothing to its caller; a missing bus or server
// costs one log line per notification (RuntimeLog) and nothing else. The
// category travels as the hint "x-calvoria-category"; the body is escaped
// when the server renders markup; posting a request identifier that is
// still delivered replaces that notification. A category's actions become
// Notify actions ("default" is the click on the notification itself); a
// text-input action only when the server offers "inline-reply".
//
// The server cannot list what it shows, so the centre keeps its own list of
// delivered notifications (request and server identifier, content), drops
// an entry when the server reports it closed, and closes on removal.
//
// A delegate hears the user's answers (ActionInvoked, NotificationReplied)
// on the centre's D-Bus thread. The server has no "will present" hook:
// while `presentsInForeground` says the program is active, the delegate's
// decision runs before posting (none: not posted; quiet: "suppress-sound";
// full: the sound hint).
//
// Any thread; calls are serialised and each waits for the server's answer
// for at most `timeout`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct UserNotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    std::string threadIdentifier{};
    std::map<std::string, std::string> userInfo{};
    // A sound theme name, sent as "sound-name"; none: the server's default.
    std::optional<std::string> sound{};
};

struct UserNotificationAction {
    std::string identifier;
    std::string title;
    bool textInput = false;
    bool destructive = false;
};

struct UserNotificationCategory {
    std::string identifier;
    std::vector<UserNotificationAction> actions;
};

struct DeliveredNotification {
    std::string requestIdentifier;
    std::uint32_t serverIdentifier = 0;
    UserNotificationContent content;
};

struct UserNotificationResponse {
    // kDefaultActionIdentifier for a click, else the action's identifier.
    std::string actionIdentifier;
    DeliveredNotification notification;
    std::optional<std::string> userText;  // a reply's text
};

enum class UserNotificationPresentation { none, quiet, full };

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresent(const DeliveredNotification& notification,
                             std::function<void(UserNotificationPresentation)> completion) = 0;
    virtual void didReceive(const UserNotificationResponse& response, std::function<void()> completion) = 0;
};

class UserNotificationCenter {
public:
    struct Options {
        // The bus to use; none: the session bus of the environment.
        std::optional<std::string> busAddress;
        std::string applicationName = "Calvoria";
        std::chrono::milliseconds timeout{3000};
    };

    static constexpr const char* kCategoryHint = "x-calvoria-category";
    static constexpr const char* kDefaultActionIdentifier = "default";

    UserNotificationCenter();
    explicit UserNotificationCenter(Options options);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The process's centre, on the session bus.
    static UserNotificationCenter& current();

    // Shows `content` under `requestIdentifier` (after the delegate's
    // decision while the program is active).
    void add(const std::string& requestIdentifier, const UserNotificationContent& content);

    // Replaces the registered categories.
    void setNotificationCategories(std::vector<UserNotificationCategory> categories);
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    // Whether the program is active now; none: never.
    void setPresentsInForeground(std::function<bool()> active);

    // Delivered notifications, oldest first.
    std::vector<DeliveredNotification> deliveredNotifications() const;
    void getDeliveredNotifications(const std::function<void(std::vector<DeliveredNotification>)>& completion) const;
    void removeDeliveredNotifications(const std::vector<std::string>& requestIdentifiers);
    // Whether the server takes typed replies; false without a server.
    bool offersInlineReply();

    // The server's identifier of a shown request, while it is remembered
    // (the latest 512 requests).
    std::optional<std::uint32_t> serverIdentifier(const std::string& requestIdentifier) const;

    // `text` with the characters markup gives meaning to written as entities.
    static std::string escapedForMarkup(const std::string& text);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
