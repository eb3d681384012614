/*
 * Translates events to their raw strings and back through one table whose positions are the enum's
 * numeric values. The forward direction indexes the table, the backward direction scans it and
 * casts the position found to the enum. Both are right only while the table and the enum keep the
 * same order.
 */
#include "framework/EventTracker/EventTrackerEvent.h"

#include <array>

namespace framework {
namespace {

// Adding, removing or moving an entry needs the same change at the same position in the enum,
// otherwise later events take on their neighbours' names. The size comes from
// kEventTrackerEventCount: surplus strings fail to compile, but missing ones leave empty entries
// at the end without an error.
constexpr std::array<std::string_view, kEventTrackerEventCount> kEventRawValues{
    "incomingCalliOS13Mode",
    "outgoingSIPCallCreated",
    "outgoingStartCallAction",
    "outgoingCallErrorNoRegistration",
    "outgoingCallErrorNoSIPCall",
    "outgoingCallConnected",
    "outgoingCallErrorTimeout",
    "outgoingCallErrorMissingSIPCallAfterTimeout",
    "outgoingCallErrorNoCallInCallCheck",
    "outgoingCallErrorEndedCallInCallCheck",
    "incomingCallErrorNoCallInCallCheck",
    "incomingCallErrorNoCallInCallCheckAlreadyReported",
    "incomingCallEndedCallInCallCheck",
    "callEndedByRemote",
    "callEndedCompletedElsewhere",
    "callEndedLocal",
    "enterForeground",
    "enterBackground",
    "start",
    "incomingMessage",
    "incomingMessageError",
    "outgoingMessageError",
    "outgoingMessageSent",
    "outgoingCommandError",
    "outgoingCommandSent",
    "incomingMessageSibling",
    "outgoingMessage",
    "loginWithDefaultServer",
    "loginWithCustomServer",
    "missingPushPayloadForVOIP",
    "watchUnsported",
    "watchNotPaired",
    "watchNotInstalled",
    "watchInstalled",
    "doubleUUIDForCall",
    "incomingCallErrorMissingVLCallID",
    "incomingSIPCallErrorMissingVLCallID",
    "errorInvalidRealm",
    "noCrashInLastSession",
    "crashInLastSession",
    "callInitFinished",
    "startCallIntent",
    "voicemailFeatureNotAvailable",
    "unsupportedSceneInSceneDelegate_ERROR",
    "unsupportedSecondScene_ERROR",
    "multiSIMValues_Info",
    "supressedVoIP_ERROR",
    "handleIntent_enable_dnd",
    "handleIntent_disable_dnd",
    "handleIntent_StartCall",
    "handleIntent_SendMessage",
    "handleIntent_SetMessageAttribute",
    "handleIntent_ChangePEPState",
    "handleIntent_SearchCallHistory",
    "shareExtensionInit",
    "shareExtensionSendMessage",
    "extensionDecryptionMessage",
    "extensionDecryptionMessage_ERROR",
    "notificationResponseSendMessage",
    "incomingNotificationForMessage",
    "incomingNotificationOnExpire",
    "incomingNotificationTimeout",
    "nonNormalCallCleaning",
    "normalCallCleaning",
    "errorCallToUnimplementedFeature",
};

}  // namespace

// The event must be a declared enumerator, because its number is used as an index without a range
// check. Value 16, for example, gives "enterForeground".
std::string_view rawValue(EventTrackerEvent event) { return kEventRawValues[static_cast<std::size_t>(event)]; }

// The comparison is exact, including case: "start" is found at position 18, while "Start" gives
// nullopt.
std::optional<EventTrackerEvent> eventTrackerEventFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kEventRawValues.size(); ++i)
        if (kEventRawValues[i] == raw) return static_cast<EventTrackerEvent>(i);
    return std::nullopt;
}

}  // namespace framework
