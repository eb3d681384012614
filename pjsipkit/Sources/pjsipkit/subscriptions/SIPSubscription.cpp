/*
 * Holds the record of one watched number: the state wanted for it, the state reached, the engine's
 * buddy id and a refresh flag. One mutex guards these fields, and each accessor locks it
 * separately, so two calls in a row are not one atomic step. Where a test and a change belong
 * together, clearBuddyId and moveTo do both under one lock. The remaining functions convert states
 * to and from text or numbers.
 */
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/subscriptions/SIPSubscription.h>
#include <pjsipkit/subscriptions/SIPSubscriptionManagerBuddyState.h>

namespace sip {

namespace {

bool isWhitespaceOrNewline(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

const char* SIPSubscription::rawValue(ConnectionState state) {
    switch (state) {
        case ConnectionState::connecting: return "connecting";
        case ConnectionState::connected: return "connected";
        case ConnectionState::disconnected: return "disconnected";
        case ConnectionState::disconnecting: return "disconnecting";
    }
    return "disconnected";
}

// Searches the states through rawValue, so both directions share one table of names. The match is
// exact: "connected" is found, "Connected" gives nullopt.
std::optional<SIPSubscription::ConnectionState> SIPSubscription::connectionState(const std::string& rawValue) {
    for (auto state : {ConnectionState::connecting, ConnectionState::connected, ConnectionState::disconnected,
                       ConnectionState::disconnecting}) {
        if (rawValue == SIPSubscription::rawValue(state)) return state;
    }
    return std::nullopt;
}

// Only the ends are trimmed: " 12 34 " becomes "12 34", and a string of blanks becomes empty. The
// subscription manager uses the same function for its map keys, so key and phoneHandle agree.
std::string SIPSubscription::trimmedNumber(const std::string& number) {
    std::size_t begin = 0;
    while (begin < number.size() && isWhitespaceOrNewline(static_cast<unsigned char>(number[begin]))) ++begin;
    std::size_t end = number.size();
    while (end > begin && isWhitespaceOrNewline(static_cast<unsigned char>(number[end - 1]))) --end;
    return number.substr(begin, end - begin);
}

SIPSubscription::SIPSubscription(const std::string& phoneHandle) : phoneHandle_(trimmedNumber(phoneHandle)) {}

SIPSubscription::TargetConnectionState SIPSubscription::targetState() const {
    std::lock_guard lock(mutex_);
    return targetState_;
}

void SIPSubscription::setTargetState(TargetConnectionState state) {
    std::lock_guard lock(mutex_);
    targetState_ = state;
}

std::optional<std::int32_t> SIPSubscription::buddy_id() const {
    std::lock_guard lock(mutex_);
    return buddyId_;
}

void SIPSubscription::setBuddyId(std::optional<std::int32_t> id) {
    std::lock_guard lock(mutex_);
    buddyId_ = id;
}

// Clears the id only if it is still the given one. If buddy 3 has been replaced by 5, clearing 3
// returns false and leaves 5 in place. An unset id also returns false.
bool SIPSubscription::clearBuddyId(std::int32_t id) {
    std::lock_guard lock(mutex_);
    if (buddyId_ != id) return false;
    buddyId_.reset();
    return true;
}

bool SIPSubscription::needsForceRefresh() const {
    std::lock_guard lock(mutex_);
    return needsForceRefresh_;
}

void SIPSubscription::setNeedsForceRefresh(bool value) {
    std::lock_guard lock(mutex_);
    needsForceRefresh_ = value;
}

SIPSubscription::ConnectionState SIPSubscription::currentState() const {
    std::lock_guard lock(mutex_);
    return currentState_;
}

void SIPSubscription::moveTo(ConnectionState state) {
    {
        std::lock_guard lock(mutex_);
        // Repeating the current state changes nothing and logs nothing. The log call below runs
        // after the lock is released, so logging does not hold up other threads using this record.
        if (currentState_ == state) return;
        currentState_ = state;
    }
    SIPLogger::shared().info([&] { return phoneHandle_ + " -> " + rawValue(state); }, "currentState");
}

std::optional<SIPSubscriptionManagerBuddyState> buddyState(std::int64_t rawValue) {
    // The range is tested before the cast, so 4 is converted while 5 and -1 give nullopt.
    if (rawValue < 0 || rawValue > 4) return std::nullopt;
    return static_cast<SIPSubscriptionManagerBuddyState>(rawValue);
}

const char* description(SIPSubscriptionManagerBuddyState state) {
    switch (state) {
        case SIPSubscriptionManagerBuddyState::unknown: return "unknown";
        case SIPSubscriptionManagerBuddyState::available: return "ready(available)";
        case SIPSubscriptionManagerBuddyState::unavailable: return "onPhone(unavailable)";
        case SIPSubscriptionManagerBuddyState::ringing: return "ringing";
        case SIPSubscriptionManagerBuddyState::offline: return "offline";
    }
    return "unknown";
}

}  // namespace sip
