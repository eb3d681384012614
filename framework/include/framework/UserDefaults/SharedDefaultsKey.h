#pragma once
// Keys of persisted settings. A key names the suite entry (rawValue), may
// carry a display title, and has a diagnostic text for log lines: the case
// name for a DefaultsKey, the record form for a TitledDefaultsKey.

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// The cases of the settings table's key enumeration, in declaration order.
// The stored key is the case name except for four cases (see rawValue()).
enum class DefaultsKey {
    badgeCount,
    crashSendOptions,
    appendLog,
    showImagesInAvatar,
    imautoonphone,
    extendedImageMapping,
    showContactType,
    notificationMessageMappings,
    conversationsChangedInExtension,
    usePrettyPrintedNumbers,
    currentOmemoDeviceID,
    sipConnectionTypeOnServer,
    showSRTPSetting,
    enableSRTP,
    logverbosity,
    decryptMessagesIniOSExtension,
    exp_DisableAppcenter,
    exp_DisableChat,
    exp_ShowCallProgress,
    sendCallNotification,
    exp_showInProgressIndicator,
    exp_alwaysShowPhoneState,
    ignoreSiriPermission,
    imLastUsedContacts,
    disableChatSynced,
    dndModeOpt,
    identifierForVendorAndApp,
    voipPushToken,
    appPushToken,
    srtpErrorMode,
    cachedEvents,
    numberOfKurzwahlColumns,
    alwaysCallDirect,
    useBusyLight,
    statusFixed,
    imPepDefaultMessages,
    isVoicemailAvailable,
    rosterAckSetting,
    restControllerManagerVersion,
    autoAnswer,
    macCTIDevice,
    preferedRingtone,
    preferedIncomingMessagesTone,
    preferedMissedCallsTone,
    overrideSIPPort,
    badNetworkCodec,
    preferedCodec,
    availableCodeces,
    alwaysShowExtendedConnectionState,
    didAskForSIP,
    disableAutomaticSIPAccountSelect,
    enableNotificationsForMissedCalls,
    chatAttchmentsEnabled,
    callPickup,
    includesCallsInRecents,
    ctiNumber,
    notifyIfCellularDataRestricted,
    currentTabInContacts,
    lastLocalNoticiation,
    lastHistorieShown,
    appProvisioningData,
    showChatSateInAvatar,
    httpMode,
};

inline constexpr int kDefaultsKeyCount = 63;

// The stored key ("X-APPEND" for appendLog, and so on).
std::string_view rawValue(DefaultsKey key);
// The case name, used in log lines.
std::string_view caseName(DefaultsKey key);
// The case whose stored key is `raw`; none for any other text (also for a
// case name that differs from its stored key).
std::optional<DefaultsKey> defaultsKeyFromRawValue(std::string_view raw);

// A key made of a stored name and an optional title.
struct TitledDefaultsKey {
    std::string rawValue;
    std::optional<std::string> title;

    // "TitledDefaultsKey(rawValue: \"...\", title: ...)"
    std::string description() const;
    bool operator==(const TitledDefaultsKey&) const = default;
};

// Any setting key, as the persisted setting keeps it.
class SharedDefaultsKey {
public:
    SharedDefaultsKey(DefaultsKey key);          // NOLINT: implicit by design
    SharedDefaultsKey(TitledDefaultsKey key);    // NOLINT: implicit by design
    // A titled key without a title.
    explicit SharedDefaultsKey(std::string rawValue);

    const std::string& rawValue() const { return rawValue_; }
    const std::optional<std::string>& title() const { return title_; }
    // The diagnostic text of log lines.
    const std::string& description() const { return description_; }
    // The case, when the key is one of the enumeration's.
    std::optional<DefaultsKey> defaultsKey() const { return case_; }
    // Values of this key are secrets (push tokens): log lines never show them.
    bool redactsValues() const;

    bool operator==(const SharedDefaultsKey& other) const {
        return rawValue_ == other.rawValue_ && title_ == other.title_;
    }

private:
    std::string rawValue_;
    std::optional<std::string> title_;
    std::string description_;
    std::optional<DefaultsKey> case_;
};

}  // namespace framework
