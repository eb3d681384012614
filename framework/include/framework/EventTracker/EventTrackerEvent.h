#pragma once
// The vocabulary of usage events.

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// Anything that can be tracked by name.
class TrackableEvent {
public:
    virtual ~TrackableEvent() = default;
    virtual std::string eventName() const = 0;
};

// The program's fixed events, in declaration order. The tracked name is the
// case name except for nine cases (see rawValue()).
enum class EventTrackerEvent {
    incomingCalliOS13Mode,
    outgoingSIPCallCreated,
    outgoingStartCallAction,
    outgoingCallErrorNoRegistration,
    outgoingCallErrorNoSIPCall,
    outgoingCallConnected,
    outgoingCallErrorTimeout,
    outgoingCallErrorMissingSIPCallAfterTimeout,
    outgoingCallErrorNoCallInCallCheck,
    outgoingCallErrorEndedCallInCallCheck,
    incomingCallErrorNoCallInCallCheck,
    incomingCallErrorNoCallInCallCheckAlreadyReported,
    incomingCallEndedCallInCallCheck,
    callEndedByRemote,
    callEndedCompletedElsewhere,
    callEndedLocal,
    enterForeground,
    enterBackground,
    start,
    incomingMessage,
    incomingMessageError,
    outgoingMessageError,
    outgoingMessageSent,
    outgoingCommandError,
    outgoingCommandSent,
    incomingMessageSibling,
    outgoingMessage,
    loginWithDefaultServer,
    loginWithCustomServer,
    missingPushPayloadForVOIP,
    appleWatchUnsported,
    appleWatchNotPaired,
    appleWatchNotInstalled,
    appleWatchInstalled,
    doubleUUIDForCall,
    incomingCallErrorMissingVLCallID,
    incomingSIPCallErrorMissingVLCallID,
    errorInvalidRealm,
    noCrashInLastSession,
    crashInLastSession,
    callInitFinished,
    startCallIntent,
    voicemailFeatureNotAvailable,
    unsupportedSceneInSceneDelegate,
    unsupportedSecondScene,
    multiSIMValues,
    supressedVoIP,
    handleIntent_enable_dnd,
    handleIntent_disable_dnd,
    handleIntent_StartCall,
    handleIntent_SendMessage,
    handleIntent_SetMessageAttribute,
    handleIntent_ChangePEPState,
    handleIntent_SearchCallHistory,
    shareExtensionInit,
    shareExtensionSendMessage,
    extensionDecryptionMessage,
    extensionDecryptionMessageError,
    notificationResponseSendMessage,
    incomingNotificationForMessage,
    incomingNotificationOnExpire,
    incomingNotificationTimeout,
    nonNormalCallCleaning,
    normalCallCleaning,
    errorCallToUnimplementedFeature,
};

inline constexpr int kEventTrackerEventCount = 65;

// The tracked name ("watchInstalled" for appleWatchInstalled, ...).
std::string_view rawValue(EventTrackerEvent event);
// The case whose tracked name is `raw`; none otherwise.
std::optional<EventTrackerEvent> eventTrackerEventFromRawValue(std::string_view raw);
inline std::string eventName(EventTrackerEvent event) { return std::string(rawValue(event)); }

// Events that carry context in their name.
class ContextEvent final : public TrackableEvent {
public:
    // Tracked as "ReportCallError_" + reason.
    static ContextEvent reportCallError(std::string reason) { return ContextEvent(std::move(reason)); }
    std::string eventName() const override { return "ReportCallError_" + reason_; }
    const std::string& reason() const { return reason_; }

private:
    explicit ContextEvent(std::string reason) : reason_(std::move(reason)) {}
    std::string reason_;
};

}  // namespace framework
