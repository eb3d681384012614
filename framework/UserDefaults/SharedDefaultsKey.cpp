/*
 * Links setting keys to their raw values and to the text that describes them. A DefaultsKey finds
 * its case name by position in a table, and its raw value is that name except in four cases.
 * SharedDefaultsKey wraps either a DefaultsKey or a TitledDefaultsKey, so code can handle both
 * alike and ask whether the values must stay out of logs.
 */
#include "framework/UserDefaults/SharedDefaultsKey.h"

#include <array>

namespace framework {
namespace {

// Indexed by the number of the enum case, so the order must match DefaultsKey exactly. An extra
// name does not compile, but a missing one only leaves an empty name at the end.
constexpr std::array<std::string_view, kDefaultsKeyCount> kCaseNames{
    "badgeCount",
    "crashSendOptions",
    "appendLog",
    "showImagesInAvatar",
    "imautoonphone",
    "extendedImageMapping",
    "showContactType",
    "notificationMessageMappings",
    "conversationsChangedInExtension",
    "usePrettyPrintedNumbers",
    "currentOmemoDeviceID",
    "sipConnectionTypeOnServer",
    "showSRTPSetting",
    "enableSRTP",
    "logverbosity",
    "decryptMessagesIniOSExtension",
    "exp_DisableAppcenter",
    "exp_DisableChat",
    "exp_ShowCallProgress",
    "sendCallNotification",
    "exp_showInProgressIndicator",
    "exp_alwaysShowPhoneState",
    "ignoreSiriPermission",
    "imLastUsedContacts",
    "disableChatSynced",
    "dndModeOpt",
    "identifierForVendorAndApp",
    "voipPushToken",
    "appPushToken",
    "srtpErrorMode",
    "cachedEvents",
    "numberOfKurzwahlColumns",
    "alwaysCallDirect",
    "useBusyLight",
    "statusFixed",
    "imPepDefaultMessages",
    "isVoicemailAvailable",
    "rosterAckSetting",
    "restControllerManagerVersion",
    "autoAnswer",
    "macCTIDevice",
    "preferedRingtone",
    "preferedIncomingMessagesTone",
    "preferedMissedCallsTone",
    "overrideSIPPort",
    "badNetworkCodec",
    "preferedCodec",
    "availableCodeces",
    "alwaysShowExtendedConnectionState",
    "didAskForSIP",
    "disableAutomaticSIPAccountSelect",
    "enableNotificationsForMissedCalls",
    "chatAttchmentsEnabled",
    "callPickup",
    "includesCallsInRecents",
    "ctiNumber",
    "notifyIfCellularDataRestricted",
    "currentTabInContacts",
    "lastLocalNoticiation",
    "lastHistorieShown",
    "appProvisioningData",
    "showChatSateInAvatar",
    "httpMode",
};

// Values kept out of logs: push tokens identify the device to the push
// service; recent chat partners, the CTI number and queued events are the
// user's personal data.
constexpr std::array<std::string_view, 5> kRedactedKeys{"voipPushToken", "appPushToken", "imLastUsedContacts",
                                                        "ctiNumber", "cachedEvents"};

// Adds the quotes without escaping, so a quote inside the text is copied as it is.
std::string swiftQuoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

}  // namespace

std::string_view caseName(DefaultsKey key) { return kCaseNames[static_cast<std::size_t>(key)]; }

std::string_view rawValue(DefaultsKey key) {
    // These raw values differ from the case names. Changing one means that text holding the old
    // value no longer finds its key.
    switch (key) {
        case DefaultsKey::appendLog: return "X-APPEND";
        case DefaultsKey::decryptMessagesIniOSExtension: return "decrypt_Messages_In_iOS_Extension";
        case DefaultsKey::exp_DisableChat: return "exp_DisableChat2";
        case DefaultsKey::callPickup: return "anruferPickup";
        default: return caseName(key);
    }
}

// Searches by raw value, not by case name: "X-APPEND" gives appendLog, while "appendLog" gives
// nullopt.
std::optional<DefaultsKey> defaultsKeyFromRawValue(std::string_view raw) {
    for (int i = 0; i < kDefaultsKeyCount; ++i) {
        auto key = static_cast<DefaultsKey>(i);
        if (rawValue(key) == raw) return key;
    }
    return std::nullopt;
}

// For the handleType setting this gives TitledDefaultsKey(rawValue: "handleType", title:
// Optional("Handle Type")); without a title the last part is nil.
std::string TitledDefaultsKey::description() const {
    return "TitledDefaultsKey(rawValue: " + swiftQuoted(rawValue) +
           ", title: " + (title ? "Optional(" + swiftQuoted(*title) + ")" : std::string("nil")) + ")";
}

SharedDefaultsKey::SharedDefaultsKey(DefaultsKey key)
    : rawValue_(framework::rawValue(key)), description_(caseName(key)), case_(key) {}

SharedDefaultsKey::SharedDefaultsKey(TitledDefaultsKey key)
    : rawValue_(key.rawValue), title_(key.title), description_(key.description()) {}

SharedDefaultsKey::SharedDefaultsKey(std::string rawValue)
    : SharedDefaultsKey(TitledDefaultsKey{std::move(rawValue), std::nullopt}) {}

bool SharedDefaultsKey::redactsValues() const {
    // Compares raw values, so a titled key with the same text is redacted too. An entry in the
    // list must therefore be a raw value, which can differ from the case name.
    for (auto k : kRedactedKeys)
        if (k == rawValue_) return true;
    return false;
}

}  // namespace framework
