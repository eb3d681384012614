/*
 * Maps events to fixed strings and back, and passes reported events to one delegate. The delegate
 * is held weakly behind a mutex, so reporting does nothing once its owner has let it go.
 */
#include <pjsipkit/SIPEventHelper.h>

#include <array>

namespace sip {

namespace {
// Indexed by the event's numeric value in both directions, so the order must follow the Value
// enumeration; a missing entry would be a null pointer.
constexpr std::array<const char*, SIPEventHelperEvent::kCount> kRawValues{
    "didUpdateNetworkPath",
    "manualAccountTimeout",
    "apiCallAddAccount",
    "apiCallRegisterAccount",
    "apiCallUnregstierAccount",
    "apiCallDelAccount",
    "apiCallAddBuddy",
    "apiCallRegisterBuddy",
    "apiCallUnregisterBuddy",
    "apiCallDelBuddy",
    "restartReasonReachablityChangeNoAccount",
    "resetAndFreeTCPTransport",
    "multiSIMValues",
    "supressedVoIP",
};
}  // namespace

std::optional<SIPEventHelperEvent> SIPEventHelperEvent::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (rawValue == kRawValues[i]) return SIPEventHelperEvent(static_cast<Value>(i));
    }
    return std::nullopt;
}

const char* SIPEventHelperEvent::rawValue() const {
    return kRawValues[static_cast<std::size_t>(value_)];
}

SIPEventHelper& SIPEventHelper::shared() {
    static SIPEventHelper instance;
    return instance;
}

std::shared_ptr<SIPEventHelperDelegate> SIPEventHelper::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SIPEventHelper::setDelegate(const std::shared_ptr<SIPEventHelperDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

// The strong reference from delegate() keeps the target alive during the call, and the mutex is
// free again by then, so the target may call setDelegate() from inside.
void SIPEventHelper::report(Event event) {
    if (std::shared_ptr<SIPEventHelperDelegate> target = delegate()) {
        target->eventHelper(*this, event, std::nullopt);
    }
}

}  // namespace sip
