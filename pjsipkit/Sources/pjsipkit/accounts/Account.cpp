/*
 * Keeps the settings of one SIP account next to the state last reported by the stack. Reads and
 * writes of these fields go through the fields_ mutex, since callers may be on different threads.
 * refreshInfos() copies a stack snapshot in and derives from it whether the account counts as
 * registered. Tasks added to the account go to its own queue, which is built on the main work
 * queue.
 */
#include <pjsipkit/accounts/Account.h>

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/WorkQueue.h>

#include <platform/MainQueue.h>

#include <chrono>

namespace sip {

Account::Account()
    : registration_(AccountRegistrationInfo::make()),
      taskQueue_(std::make_unique<AsyncTaskQueue>(WorkQueue::main())) {}

std::shared_ptr<platform::Clock> Account::clock() { return platform::MainQueue::clock(); }

// Getters return a copy made under the lock, so a caller never holds a reference into a field that
// another thread is replacing. Each call locks by itself: reading two fields in turn may mix
// values from before and after an update.
#define ACCOUNT_FIELD(Type, getter, setter, member)  \
    Type Account::getter() const {                   \
        std::lock_guard lock(fields_);               \
        return member;                               \
    }                                                \
    void Account::setter(Type value) {               \
        std::lock_guard lock(fields_);               \
        member = std::move(value);                   \
    }

ACCOUNT_FIELD(std::int32_t, pjsuaAccountId, setPjsuaAccountId, id_)
ACCOUNT_FIELD(bool, ignoreNextAutoLoginAfterPJSUARestart, setIgnoreNextAutoLoginAfterPJSUARestart, ignoreNextAutoLogin_)
ACCOUNT_FIELD(std::optional<std::string>, username, setUsername, username_)
ACCOUNT_FIELD(std::string, realm, setRealm, realm_)
ACCOUNT_FIELD(std::optional<std::string>, serverURL, setServerURL, serverURL_)
ACCOUNT_FIELD(std::optional<std::string>, password, setPassword, password_)
ACCOUNT_FIELD(double, sessionTimeout, setSessionTimeout, sessionTimeout_)
ACCOUNT_FIELD(bool, shouldUseStun, setShouldUseStun, shouldUseStun_)
ACCOUNT_FIELD(bool, useSRTP, setUseSRTP, useSRTP_)
ACCOUNT_FIELD(TransportType, transportType, setTransportType, transportType_)
#undef ACCOUNT_FIELD

#define ACCOUNT_GETTER(Type, getter, member) \
    Type Account::getter() const {           \
        std::lock_guard lock(fields_);       \
        return member;                       \
    }
ACCOUNT_GETTER(bool, isDefault, isDefault_)
ACCOUNT_GETTER(std::optional<std::string>, accountURI, accountURI_)
ACCOUNT_GETTER(bool, hasRegistration, hasRegistration_)
ACCOUNT_GETTER(int, status, status_)
ACCOUNT_GETTER(int, lastErrorStatus, lastErrorStatus_)
ACCOUNT_GETTER(std::string, statusText, statusText_)
ACCOUNT_GETTER(std::optional<std::string>, onlineStatusText, onlineStatusText_)
#undef ACCOUNT_GETTER

std::optional<double> Account::expiration() const {
    std::lock_guard lock(fields_);
    if (!expiresAt_) return std::nullopt;
    // The remaining time is worked out at each call and turns negative once the deadline has
    // passed. After setExpiration(300), a read 100 seconds later gives 200.
    return std::chrono::duration<double>(*expiresAt_ - clock()->now()).count();
}

void Account::setExpiration(std::optional<double> seconds) {
    std::lock_guard lock(fields_);
    if (!seconds) {
        expiresAt_.reset();
        return;
    }
    // Stored as a point in time, not a length, so that expiration() counts down without a timer.
    // Both sides must use the same clock().
    expiresAt_ = clock()->now() + std::chrono::duration_cast<platform::Clock::duration>(
                                      std::chrono::duration<double>(*seconds));
}

// Runs in two locked blocks because setExpiration() takes fields_ itself and is called between
// them. A reader that gets in between can see the new URI with the previous status.
void Account::refreshInfos(const StackAccountInfo& info) {
    constexpr std::uint32_t kNotSpecified = StackAccountInfo::kExpiresNotSpecified;
    bool registration;
    {
        std::lock_guard lock(fields_);
        isDefault_ = info.isDefault;
        accountURI_ = info.accountUri;
        rawHasRegistration_ = info.hasRegistration;
    }
    if (info.expires == kNotSpecified) setExpiration(std::nullopt);
    else setExpiration(static_cast<double>(info.expires));
    {
        std::lock_guard lock(fields_);
        status_ = info.status;
        lastErrorStatus_ = info.lastError;
        statusText_ = info.statusText;
        onlineStatusText_ = info.onlineStatusText;
        // Registered means a wanted registration, a specified non-zero expiry and a 2xx status.
        // With expiry 600, status 200 gives true and status 100 gives false; expiry 0 gives false
        // whatever the status.
        hasRegistration_ = rawHasRegistration_ && info.expires != 0 && info.expires != kNotSpecified &&
                           info.status >= 200 && info.status <= 299;
        // Copied out so that the log call below runs without the lock.
        registration = hasRegistration_;
    }
    SIPLogger::shared().info(
        [&] { return std::string("Refreshed Info. has Registration: ") + (registration ? "true" : "false"); },
        "refreshInfos(info:)");
}

// Accounts are equal when their stack ids match, whatever their other fields hold; null equals
// nothing.
bool Account::isEqual(const Account* other) const { return other && other->pjsuaAccountId() == pjsuaAccountId(); }

void Account::addTask(AsyncTask task) { taskQueue_->addTask(std::move(task), AsyncTaskQueue::Priority::high); }

}  // namespace sip
