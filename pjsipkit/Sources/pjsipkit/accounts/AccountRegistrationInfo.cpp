/*
 * Tracks where an account stands between registering and unregistering, and tells waiting
 * callbacks how an attempt ended. setState() drives it all: it stores the state, cancels the
 * running time-out, runs the callbacks the change settles and, for an in-progress state, has a new
 * time-out armed on the main queue. If that time-out fires while still current, it calls
 * setState() again with errorTimeout. The mutex guards the fields and is released before callbacks
 * run.
 */
#include <pjsipkit/accounts/AccountRegistrationInfo.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPLogger.h>

#include <platform/MainQueue.h>

#include <string>
#include <utility>

namespace sip {

using State = AccountRegistrationInfoState;

const char* toString(AccountRegistrationInfoState state) {
    switch (state) {
        case State::registered: return "registered";
        case State::registrationInProgress: return "registrationInProgress";
        case State::unRegistered: return "unRegistered";
        case State::unRegistrationInProgess: return "unRegistrationInProgess";
        case State::errorTimeout: return "errorTimeout";
        case State::errorDefaultSIP: return "errorDefaultSIP";
    }
    return "unknown";
}

// The object has to be owned by a shared_ptr: the time-out code calls weak_from_this(), which
// yields an empty pointer otherwise, and no time-out would be armed.
std::shared_ptr<AccountRegistrationInfo> AccountRegistrationInfo::make() {
    return std::make_shared<AccountRegistrationInfo>();
}

AccountRegistrationInfoState AccountRegistrationInfo::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

double AccountRegistrationInfo::timeoutInterval() const {
    std::lock_guard lock(mutex_);
    return timeoutInterval_;
}

// Read when a time-out is armed, so a new value leaves one already running as it is.
void AccountRegistrationInfo::setTimeoutInterval(double seconds) {
    std::lock_guard lock(mutex_);
    timeoutInterval_ = seconds;
}

// Stays false between setState() and the main queue's turn to arm the time-out.
bool AccountRegistrationInfo::hasArmedTimeout() const {
    std::lock_guard lock(mutex_);
    return timerArmed_;
}

void AccountRegistrationInfo::addRegisterCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    registerCallbacks_.push_back(std::move(callback));
}

void AccountRegistrationInfo::addUnregisterCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    unregisterCallbacks_.push_back(std::move(callback));
}

// Test and insertion share one lock, so the attempt cannot settle between them and leave the
// callback waiting. On false nothing was stored, and the caller has to act on the settled state
// itself.
bool AccountRegistrationInfo::addCallbackUntilSettled(Callback callback) {
    std::lock_guard lock(mutex_);
    if (state_ == State::registrationInProgress) registerCallbacks_.push_back(std::move(callback));
    else if (state_ == State::unRegistrationInProgess) unregisterCallbacks_.push_back(std::move(callback));
    else return false;
    return true;
}

// Callbacks run on the calling thread, before setState() returns. Setting the same in-progress
// state again runs none of them but restarts the time-out.
void AccountRegistrationInfo::setState(AccountRegistrationInfoState state) {
    State previous;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        previous = state_;
        state_ = state;
        // Any running time-out ends with this assignment.
        generation = ++timerGeneration_;
        timerArmed_ = false;
    }
    switch (state) {
        case State::registered:
            // Register callbacks run here whatever the previous state was; those waiting for an
            // unregistration run just when one was under way, and they receive registered as its
            // outcome.
            executeRegisterCallback(state);
            if (previous == State::unRegistrationInProgess) executeUnregisterCallback(state);
            break;
        case State::unRegistered:
            executeUnregisterCallback(state);
            if (previous == State::registrationInProgress) executeRegisterCallback(state);
            break;
        case State::errorTimeout:
        case State::errorDefaultSIP:
            if (previous == State::registrationInProgress) executeRegisterCallback(state);
            else if (previous == State::unRegistrationInProgess) executeUnregisterCallback(state);
            break;
        case State::registrationInProgress:
        case State::unRegistrationInProgess: {
            // Switching straight from one attempt to the opposite one ends the first, so its
            // waiters are told now, with the new in-progress state, rather than left for the other
            // attempt's result.
            if (previous == State::registrationInProgress && state != previous) executeRegisterCallback(state);
            if (previous == State::unRegistrationInProgess && state != previous) executeUnregisterCallback(state);
            std::weak_ptr<AccountRegistrationInfo> weak = weak_from_this();
            platform::MainQueue::async([weak, state, generation] {
                if (auto self = weak.lock()) self->armTimeout(state, generation);
            });
            break;
        }
    }
}

void AccountRegistrationInfo::armTimeout(AccountRegistrationInfoState inProgress, std::uint64_t generation) {
    double seconds;
    {
        std::lock_guard lock(mutex_);
        if (generation != timerGeneration_) return;  // replaced before it was armed
        timerArmed_ = true;
        seconds = timeoutInterval_;
    }
    std::weak_ptr<AccountRegistrationInfo> weak = weak_from_this();
    // Holding a weak pointer keeps a pending time-out from prolonging the object's life.
    platform::MainQueue::asyncAfter(Dispatch::millisecondsFromSeconds(seconds), [weak, inProgress, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // Timers are not cancelled but outdated: if this one was armed with generation 5 and
            // the state has since been set again, the counter is at least 6 and the timer does
            // nothing.
            if (generation != self->timerGeneration_) return;
            self->timerArmed_ = false;
            if (self->state_ != inProgress) return;
        }
        // Called after the lock's block has ended, because setState() locks mutex_ again.
        self->setState(State::errorTimeout);
    });
}

void AccountRegistrationInfo::executeRegisterCallback(AccountRegistrationInfoState state) {
    std::vector<Callback> taken;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list empties it under the lock, so each callback runs once. A callback
        // may then add callbacks or call setState() without deadlock; what it adds waits for the
        // next settlement.
        taken.swap(registerCallbacks_);
    }
    for (auto& callback : taken) {
        SIPLogger::shared().info(
            [&] { return std::string("Execute Callback for register account with state ") + toString(state); },
            "executeRegisterCallback(state:)");
        callback(state);
    }
}

// Same hand-over as executeRegisterCallback(), on the list of unregister callbacks.
void AccountRegistrationInfo::executeUnregisterCallback(AccountRegistrationInfoState state) {
    std::vector<Callback> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(unregisterCallbacks_);
    }
    for (auto& callback : taken) {
        SIPLogger::shared().info(
            [&] { return std::string("Execute Callback for Unregister account with state ") + toString(state); },
            "executeUnregisterCallback(state:)");
        callback(state);
    }
}

}  // namespace sip
