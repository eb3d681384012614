#pragma once
// One watched number: what the application wants (the target) and what the
// engine has (the buddy id and the current state). Shared by reference
// between the subscription manager and the application. Fields may be read
// and written from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace sip {

class SIPSubscriptionManager;

class SIPSubscription {
public:
    enum class TargetConnectionState : std::uint8_t { connected, connectedInForeground, disconnected };
    enum class ConnectionState : std::uint8_t { connecting, connected, disconnected, disconnecting };
    // "connecting", "connected", "disconnected", "disconnecting".
    static const char* rawValue(ConnectionState state);
    static std::optional<ConnectionState> connectionState(const std::string& rawValue);

    // The number without leading and trailing whitespace and newlines.
    explicit SIPSubscription(const std::string& phoneHandle);
    SIPSubscription(const SIPSubscription&) = delete;
    SIPSubscription& operator=(const SIPSubscription&) = delete;

    const std::string& phoneHandle() const { return phoneHandle_; }
    TargetConnectionState targetState() const;
    void setTargetState(TargetConnectionState state);

    // Within the SIP layer.
    // The engine's id of the number's current buddy; none once that buddy is deleted.
    std::optional<std::int32_t> buddy_id() const;
    void setBuddyId(std::optional<std::int32_t> id);
    // Clears the id when it still is `id`; true when it was.
    bool clearBuddyId(std::int32_t id);
    bool needsForceRefresh() const;
    void setNeedsForceRefresh(bool value);
    ConnectionState currentState() const;
    // Moves the state and logs "<number> -> <state>"; nothing for the same state.
    void moveTo(ConnectionState state);

    // Whitespace and newlines removed at both ends.
    static std::string trimmedNumber(const std::string& number);

private:
    const std::string phoneHandle_;
    mutable std::mutex mutex_;
    TargetConnectionState targetState_ = TargetConnectionState::disconnected;
    std::optional<std::int32_t> buddyId_;
    bool needsForceRefresh_ = false;
    ConnectionState currentState_ = ConnectionState::disconnected;
};

}  // namespace sip
