#pragma once
// The services of other parts of the application that the service object
// calls. Their own parts implement them; the service object only holds
// these interfaces, so it can be built and tested before them.

#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>

namespace app {

class QVServiceManager;

// The chat service (its shared instance is made on first use).
class ChatServiceLink {
public:
    virtual ~ChatServiceLink() = default;
    // Makes the service object the delegate of the chat repository.
    virtual void registerRepositoryDelegate(std::weak_ptr<QVServiceManager> delegate) = 0;
    // Hands the chat library its localised presence texts and starts the
    // chat (the cache initialisation and chat start-up of the service
    // object registered as delegate); the completion runs once after it.
    virtual void updateChatLocalization(std::function<void()> completion) = 0;
    // Drops the cached lists of the previous user.
    virtual void resetCachedLists() = 0;
    // Stops the chat engine; an error the engine reports is logged.
    virtual void shutdownIM() = 0;
    // Stops the chat engine and, when asked, removes the messages of `user`.
    virtual void shutdownImAndRemove(const std::optional<std::string>& user, bool removeMessages) = 0;
    // Closes the chat repository's store (its databases stay on disk).
    virtual void closeStore() = 0;
};

// The log and call-dump sender.
class LogSendHelperLink {
public:
    virtual ~LogSendHelperLink() = default;
    // Sends the diagnostic report of a login at `server`, at most once a day.
    virtual void createLog(const std::string& server, std::int64_t rpcVersion) = 0;
};

// The onboarding's password page over the alert presenter's window. Both
// calls are made on the main queue.
class PasswordPageLink {
public:
    virtual ~PasswordPageLink() = default;
    // Whether there is a window to present the page from.
    virtual bool canPresent() = 0;
    // Shows the page and ends with the entered text, or none when the user
    // left it.
    virtual void askForPassword(std::function<void(std::optional<std::string>)> completion) = 0;
};

}  // namespace app
