#pragma once
// One SIP account known to the account manager: its configuration fields,
// the engine's view of it (refreshed from the engine), its registration
// tracker and its task queue, which runs its registration work one task at a
// time on the main queue.
//
// Fields may be read from any thread. The account manager writes them, and
// holds objectLock() while it talks to the engine about the account, so a
// registration and an unregistration never interleave.

#include <pjsipkit/AsyncTaskQueue.h>
#include <pjsipkit/SIPStack.h>
#include <pjsipkit/accounts/AccountRegistrationInfo.h>
#include <pjsipkit/accounts/TransportType.h>

#include <platform/Clock.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class Account {
public:
    Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    const std::shared_ptr<AccountRegistrationInfo>& registrationProgressInfo() const { return registration_; }

    // The engine's id; -1 until the account is added.
    std::int32_t pjsuaAccountId() const;
    void setPjsuaAccountId(std::int32_t id);

    bool ignoreNextAutoLoginAfterPJSUARestart() const;
    void setIgnoreNextAutoLoginAfterPJSUARestart(bool value);

    std::optional<std::string> username() const;
    void setUsername(std::optional<std::string> value);
    std::string realm() const;  // "*" at creation
    void setRealm(std::string value);
    std::optional<std::string> serverURL() const;
    void setServerURL(std::optional<std::string> value);
    // Within the layer only; never logged.
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> value);
    double sessionTimeout() const;
    void setSessionTimeout(double seconds);
    bool shouldUseStun() const;
    void setShouldUseStun(bool value);
    bool useSRTP() const;
    void setUseSRTP(bool value);
    TransportType transportType() const;
    void setTransportType(TransportType value);

    // The engine's view (refreshInfos).
    bool isDefault() const;
    std::optional<std::string> accountURI() const;
    bool hasRegistration() const;
    int status() const;
    int lastErrorStatus() const;
    std::string statusText() const;
    std::optional<std::string> onlineStatusText() const;

    // Seconds from now until the registration expires (negative once past);
    // none without an expiry. Setting stores now + seconds.
    std::optional<double> expiration() const;
    void setExpiration(std::optional<double> seconds);

    // Copies the engine's view of the account.
    void refreshInfos(const StackAccountInfo& info);

    // Same engine id.
    bool isEqual(const Account* other) const;

    // Adds a task with high priority to the account's queue.
    void addTask(AsyncTask task);
    AsyncTaskQueue& asyncTaskQueue() { return *taskQueue_; }

    // The account's object lock.
    std::recursive_mutex& objectLock() { return objectLock_; }

    // The clock expiries are measured on (the main queue's).
    static std::shared_ptr<platform::Clock> clock();

private:
    mutable std::mutex fields_;
    std::recursive_mutex objectLock_;
    std::shared_ptr<AccountRegistrationInfo> registration_;
    bool ignoreNextAutoLogin_ = false;
    std::int32_t id_ = -1;
    std::optional<std::string> username_;
    std::string realm_ = "*";
    std::optional<std::string> serverURL_;
    std::optional<std::string> password_;
    bool isDefault_ = false;
    std::optional<std::string> accountURI_;
    bool rawHasRegistration_ = false;
    bool hasRegistration_ = false;
    std::optional<platform::Clock::time_point> expiresAt_;
    double sessionTimeout_ = 600.0;
    int status_ = 0;
    int lastErrorStatus_ = 0;
    std::string statusText_;
    std::optional<std::string> onlineStatusText_;
    bool shouldUseStun_ = true;
    bool useSRTP_ = false;
    TransportType transportType_ = TransportType::TCP;
    std::unique_ptr<AsyncTaskQueue> taskQueue_;
};

}  // namespace sip
