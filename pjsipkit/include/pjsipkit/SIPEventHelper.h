#pragma once
// One-way report of noteworthy engine operations to the application's event
// tracker. Reported on the reporting thread; dropped when no delegate is set.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sip {

class SIPEventHelper;

class SIPEventHelperEvent {
public:
    // Raw values equal the names; "apiCallUnregstierAccount" is spelled so on
    // purpose (the application tracks it under that name).
    enum Value : unsigned char {
        didUpdateNetworkPath,
        manualAccountTimeout,
        apiCallAddAccount,
        apiCallRegisterAccount,
        apiCallUnregstierAccount,
        apiCallDelAccount,
        apiCallAddBuddy,
        apiCallRegisterBuddy,
        apiCallUnregisterBuddy,
        apiCallDelBuddy,
        restartReasonReachablityChangeNoAccount,
        resetAndFreeTCPTransport,
        multiSIMValues,
        supressedVoIP,
    };
    static constexpr int kCount = 14;

    constexpr SIPEventHelperEvent(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    // Exactly the 14 raw values, case-sensitive; anything else gives none.
    static std::optional<SIPEventHelperEvent> fromRawValue(std::string_view rawValue);

    constexpr Value value() const { return value_; }
    const char* rawValue() const;
    const char* name() const { return rawValue(); }

    friend constexpr bool operator==(SIPEventHelperEvent a, SIPEventHelperEvent b) { return a.value_ == b.value_; }

private:
    Value value_;
};

using SIPEventMetadata = std::map<std::string, std::string>;

class SIPEventHelperDelegate {
public:
    virtual ~SIPEventHelperDelegate() = default;
    // Called on the reporting thread; must accept any thread.
    virtual void eventHelper(SIPEventHelper& helper, SIPEventHelperEvent event,
                             const std::optional<SIPEventMetadata>& metadata) = 0;
};

class SIPEventHelper {
public:
    using Event = SIPEventHelperEvent;

    static SIPEventHelper& shared();
    SIPEventHelper() = default;
    SIPEventHelper(const SIPEventHelper&) = delete;
    SIPEventHelper& operator=(const SIPEventHelper&) = delete;

    // Held weakly: the application owns its delegate.
    std::shared_ptr<SIPEventHelperDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<SIPEventHelperDelegate>& delegate);

    // Hands the event (with absent metadata) to the delegate, if any, on this thread.
    void report(Event event);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<SIPEventHelperDelegate> delegate_;
};

}  // namespace sip

template <>
struct std::hash<sip::SIPEventHelperEvent> {
    std::size_t operator()(sip::SIPEventHelperEvent e) const noexcept { return std::hash<int>()(e.value()); }
};
