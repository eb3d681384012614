#pragma once
// The registration tracker of one account: its state, a time-out for the two
// in-progress states, and the callbacks waiting for a registration or an
// unregistration to end.
//
// Setting the state runs the observer (also for an unchanged value): it
// stops a running time-out; `registered` runs the register callbacks,
// `unRegistered` the unregister callbacks; an error state runs the list of
// the in-progress state it ends; leaving an in-progress state in any other
// way also runs that state's list (with the new state), so no waiting
// callback is left behind; an in-progress state arms a time-out of
// `timeoutInterval` seconds on the main queue (its clock), which moves a
// state still in progress to `errorTimeout`. Callbacks run on the thread that
// sets the state (the main queue for a time-out), outside the tracker's lock.

#include <pjsipkit/accounts/AccountRegistrationInfoState.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sip {

class AccountRegistrationInfo : public std::enable_shared_from_this<AccountRegistrationInfo> {
public:
    using Callback = std::function<void(AccountRegistrationInfoState)>;
    static constexpr double kDefaultTimeout = 3.6;

    static std::shared_ptr<AccountRegistrationInfo> make();

    AccountRegistrationInfoState state() const;
    void setState(AccountRegistrationInfoState state);
    double timeoutInterval() const;
    void setTimeoutInterval(double seconds);

    void addRegisterCallback(Callback callback);
    void addUnregisterCallback(Callback callback);
    // Runs and empties the list; callbacks added meanwhile wait for the next time.
    void executeRegisterCallback(AccountRegistrationInfoState state);
    void executeUnregisterCallback(AccountRegistrationInfoState state);

    // While a request is in progress, appends `callback` to the list of
    // that state and returns true; in a settled state returns false and
    // keeps nothing (one atomic step, so the callback cannot be missed).
    bool addCallbackUntilSettled(Callback callback);

    bool hasArmedTimeout() const;

    AccountRegistrationInfo() = default;
    AccountRegistrationInfo(const AccountRegistrationInfo&) = delete;
    AccountRegistrationInfo& operator=(const AccountRegistrationInfo&) = delete;

private:
    void armTimeout(AccountRegistrationInfoState inProgress, std::uint64_t generation);

    mutable std::mutex mutex_;
    AccountRegistrationInfoState state_ = AccountRegistrationInfoState::unRegistered;
    double timeoutInterval_ = kDefaultTimeout;
    std::uint64_t timerGeneration_ = 0;  // a timer fires only while its generation is current
    bool timerArmed_ = false;
    std::vector<Callback> registerCallbacks_;
    std::vector<Callback> unregisterCallbacks_;
};

}  // namespace sip
