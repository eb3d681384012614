#pragma once
// Ends a login: withdraws the SIP provisioning, removes the push tokens and
// the OAuth token on the server (with a session), clears the stored login
// and the old login's state in memory, stops the chat engine and closes
// (optionally deletes) the chat databases; one second later `didLogout`
// turns true. Without a session the same sequence is the onboarding's
// local reset and sends nothing.
//
// Threads: the sequence runs on the service object's background queue; no
// step fails it. `didLogout` is published from the delayed step.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/CurrentValueSubject.h"

namespace app {

class QVServiceManager;

class LogoutService {
public:
    struct Options {
        // The service object whose login ends; none: the shared one.
        std::function<std::shared_ptr<QVServiceManager>()> service;
        // Deletes a user's chat databases; none: the chat database folders.
        std::function<void(const std::optional<std::string>& username, bool chatLib, bool messages)> removeDazErerDBs;
        // Runs work after a delay; none: the main queue's clock.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    };
    static constexpr std::chrono::milliseconds kDidLogoutDelay{1000};

    static LogoutService& shared();
    explicit LogoutService(Options options);

    bool didLogout() const { return didLogout_.value(); }
    platform::Publisher<bool> didLogoutPublisher() const { return didLogout_.publisher(); }

    // The settings' logout: reads the chat user name, runs the sequence,
    // then `completion` on the sequence's queue (before `didLogout`).
    void logout(bool deleteMessageDB, bool hasSession, std::function<void()> completion);
    // The sequence; `completion` runs when it returned (the delayed
    // `didLogout` is not waited for).
    void logoutAndResetValues(bool deleteMessageDB, std::optional<std::string> currentIMUser, bool hasSession,
                              std::function<void()> completion);

private:
    void freeSip(const std::shared_ptr<QVServiceManager>& service, bool justLocal, std::function<void()> next);
    void clearPushToken(const std::shared_ptr<QVServiceManager>& service, std::function<void()> next);
    void deleteOAuthToken(const std::shared_ptr<QVServiceManager>& service, std::function<void()> next);
    void resetValues(QVServiceManager& service);
    void shutdownIM(QVServiceManager& service, bool deleteMessageDB, const std::optional<std::string>& currentIMUser);
    void shutdownDB(QVServiceManager& service);
    void deleteDB(QVServiceManager& service, const std::optional<std::string>& currentIMUser);
    void finishLocally(const std::shared_ptr<QVServiceManager>& service, bool deleteMessageDB,
                       const std::optional<std::string>& currentIMUser, std::function<void()> completion);

    Options options_;
    platform::CurrentValueSubject<bool> didLogout_{false};
};

}  // namespace app
