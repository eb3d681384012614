#pragma once
// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus, spoken with GDBus).
//
// `add` posts at once and reports nothing to its caller; a missing bus or
// server costs one log line per notification (RuntimeLog) and nothing else.
// The category travels as the hint "x-calvoria-category"; the body is
// escaped when the server renders markup. Each request identifier is
// remembered with the identifier the server gave it. Any thread; calls are
// serialised and each waits for the server's answer for at most `timeout`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct UserNotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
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

    UserNotificationCenter();
    explicit UserNotificationCenter(Options options);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The process's centre, on the session bus.
    static UserNotificationCenter& current();

    // Shows `content` at once under `requestIdentifier`.
    void add(const std::string& requestIdentifier, const UserNotificationContent& content);

    // The server's identifier of a shown request, while it is remembered
    // (the latest 512 requests).
    std::optional<std::uint32_t> serverIdentifier(const std::string& requestIdentifier) const;

    // `text` with the characters markup gives meaning to written as entities.
    static std::string escapedForMarkup(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
