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
// text-input action only when the server offers "inline-reply", with its
// field's placeholder and send-button title as the hints
// "x-kde-reply-placeholder-text" and "x-kde-reply-submit-button-text" that
// go with that action. A category's summary format has no counterpart on
// the bus and is only kept. Every notification names the program's desktop
// entry ("desktop-entry").
//
// The server cannot list what it shows, so the centre keeps its own list of
// delivered notifications (request and server identifier, content), drops
// an entry when the server reports it closed, and closes on removal. With a
// `deliveredFile` the list outlives the process (identifiers, category,
// thread and user info only: no title or body is written), so a notification an
// earlier run left on screen still answers to the next one.
//
// A delegate hears the user's answers (ActionInvoked, NotificationReplied)
// on the centre's D-Bus thread; answers that come before any delegate is
// set wait for the first one. The server has no "will present" hook:
// while `presentsInForeground` says the program is active, the delegate's
// decision runs before posting (none: not posted; quiet: "suppress-sound";
// full: the sound hint).
//
// Any thread; calls are serialised and each waits for the server's answer
// for at most `timeout`.

#include <chrono>
#include <cstdint>
#include <filesystem>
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
    // A text-input action's send button and field placeholder.
    std::string textInputButtonTitle{};
    std::string textInputPlaceholder{};
};

struct UserNotificationCategory {
    std::string identifier;
    std::vector<UserNotificationAction> actions;
    // How a group of the category's notifications is summed up, two "%@".
    std::optional<std::string> summaryFormat{};
};

// Whether the notification server takes the program's notifications:
// refused when it answers with an error, unavailable without a bus or a
// server (or without an answer in time).
enum class NotificationPermission { granted, refused, unavailable };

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
        std::string desktopEntry = "calvoria";
        // The longest wait for the bus's handshake and for each answer of the
        // server; a bus that lets its handshake run out is left alone a while.
        std::chrono::milliseconds timeout{3000};
        // Where the delivered list is kept across runs; none: in memory.
        std::optional<std::filesystem::path> deliveredFile{};
    };

    static constexpr const char* kCategoryHint = "x-calvoria-category";
    static constexpr const char* kDefaultActionIdentifier = "default";

    UserNotificationCenter();
    explicit UserNotificationCenter(Options options);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The process's centre, on the session bus, keeping its delivered list
    // in $XDG_RUNTIME_DIR/calvoria (in memory without that folder).
    static UserNotificationCenter& current();

    // Asks the server (once it has answered, the answer is kept).
    NotificationPermission permission();
    // Asks without waiting (the bus may first have to start the server, and
    // the bus is opened on a pool thread): `completion` runs on the centre's
    // thread with the server's answer, or on the pool thread when the answer
    // is known already or there is no bus. Signals are received once that
    // thread has opened the bus. A session bus that has to be launched
    // through the X display is opened on the caller's thread instead (as
    // Qt opens its own there), and a known answer then comes at once.
    void requestPermission(std::function<void(NotificationPermission)> completion);
    // Whether requestPermission and setDelegate open the bus on the
    // caller's thread (a session bus reached only by launching one).
    bool opensTheBusOnTheCaller() const;
    // Where set, the openings those calls would make on the caller's thread
    // are handed to `later`, which runs them on that thread once it has the
    // time (the program: after its first window); without it, or where the
    // bus opens on a pool thread, they run as said above.
    void deferOpeningsOnTheCaller(std::function<void(std::function<void()>)> later);

    // Shows `content` under `requestIdentifier` (after the delegate's
    // decision while the program is active). While the pool thread is
    // opening the bus, the notification waits for the opening (on that
    // thread) instead of holding the caller; calls that only ask
    // (permission, offersInlineReply) answer as without a bus meanwhile.
    void add(const std::string& requestIdentifier, const UserNotificationContent& content);

    // Replaces the registered categories.
    void setNotificationCategories(std::vector<UserNotificationCategory> categories);
    std::vector<UserNotificationCategory> notificationCategories() const;
    // Hands the held responses over at once; the bus is opened (for the
    // signals) where requestPermission opens it.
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
