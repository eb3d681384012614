#pragma once
// The settings table: the one typed settings store that the program and its
// helper processes share. Each member is a persisted setting (read it with
// wrappedValue(), assign with setWrappedValue(), change in place with
// modifyWrappedValue(), observe with publisher()); values are cached in
// memory and every process sees the others' writes.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QVLogging/VerbosityLevel.h"
#include "VIDodidOvar/Endpoint.h"
#include "framework/EventTracker/CodableEvent.h"
#include "framework/Keychain/AccountSuffix.h"
#include "framework/UserDefaults/AppProvisioningData.h"
#include "framework/UserDefaults/AvatarStyle.h"
#include "framework/UserDefaults/CodableDefault.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/HandleType.h"
#include "framework/UserDefaults/IMLastUsedContact.h"
#include "framework/UserDefaults/NotificationMessageMapping.h"
#include "framework/UserDefaults/PersistantIconInfo.h"
#include "framework/UserDefaults/PersistantThemeInfo.h"
#include "framework/UserDefaults/PreferedIcon.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "framework/UserDefaults/SettingEnums/CrashSendSetting.h"
#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"
#include "framework/UserDefaults/SettingEnums/Ringtone.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"

namespace framework {

class SharedDefaults {
public:
    using Key = DefaultsKey;

    // This build runs as a desktop program with the desktop idiom.
    static constexpr bool kRunsAsDesktopApp = true;
    static constexpr bool kIsPhoneIdiom = false;
    // Mappings kept by append(notificationMessageMapping:).
    static constexpr std::size_t kMaxNotificationMessageMappings = 11;

    // The process's store over the edition's suite; made once on first use.
    static SharedDefaults& shared();

    // A store over another suite (tests, tools).
    explicit SharedDefaults(std::shared_ptr<SharedDefaultsAccess> access);
    SharedDefaults(const SharedDefaults&) = delete;
    SharedDefaults& operator=(const SharedDefaults&) = delete;

    CodableDefault<bool> appendCrashReports;
    CodableDefault<std::set<std::string>> conversationsChangedInExtension;
    CodableDefault<qvlogging::VerbosityLevel> preferedVerbosityLevel;

private:
    CodableDefault<std::vector<NotificationMessageMapping>> notificationMessageMappings_;

public:
    CodableDefault<std::int64_t> badgeCount;
    CodableDefault<CrashSendSetting> appCenterCrashSetting;
    CodableDefault<bool> ignoreSiriPermission;
    CodableDefault<std::vector<CodableEvent>> cachedEvents;
    CodableDefault<std::vector<IMLastUsedContact>> imLastUsedContacts;
    CodableDefault<std::optional<std::string>> currentOmemoDeviceID;
    CodableDefault<std::optional<std::string>> identifierForVendorAndApp;
    CodableDefault<std::optional<std::string>> voipPushToken;
    CodableDefault<std::optional<std::string>> appPushToken;
    CodableDefault<std::optional<std::string>> sipConnectionTypeOnServer;
    CodableDefault<std::optional<bool>> exp_DisableChat;
    CodableDefault<bool> exp_ShowCallProgress;
    CodableDefault<bool> mirrorOnPhoneToIM;
    CodableDefault<bool> showImageInAvatar;
    CodableDefault<bool> extendedImageMapping;
    CodableDefault<bool> showContactType;
    CodableDefault<bool> disableChatSynced;
    CodableDefault<bool> decryptMessagesIniOSExtension;
    CodableDefault<bool> exp_DisableAppcenter;
    CodableDefault<bool> exp_showInProgressIndicator;
    CodableDefault<bool> exp_alwaysShowPhoneState;
    CodableDefault<bool> sendCallNotification;
    CodableDefault<bool> usePrettyPrintedNumbers;
    CodableDefault<bool> showSRTPSetting;
    CodableDefault<bool> enableSRTP;
    CodableDefault<bool> srtpErrorMode;
    CodableDefault<KurzwahlColumnSetting> numberOfKurzwahlColumns;
    CodableDefault<bool> alwaysCallDirect;
    CodableDefault<bool> useBusyLight;
    CodableDefault<bool> statusFixed;
    CodableDefault<std::optional<std::vector<std::string>>> imPepDefaultMessages;
    CodableDefault<bool> isVoicemailAvailable;
    CodableDefault<RosterAckSetting> rosterAckSetting;
    CodableDefault<std::int64_t> restControllerManagerVersion;
    CodableDefault<bool> autoAnswer;
    CodableDefault<AccountSuffix> macCTIDevice;
    CodableDefault<Ringtone> preferedRingtone;
    CodableDefault<Ringtone> preferedIncomingMessagesTone;
    CodableDefault<Ringtone> preferedMissedCallsTone;
    CodableDefault<std::optional<std::string>> overrideSIPPort;
    CodableDefault<Codec> badNetworkCodec;
    CodableDefault<Codec> preferedCodec;
    CodableDefault<std::vector<Codec>> availableCodeces;
    CodableDefault<bool> alwaysShowExtendedConnectionState;
    CodableDefault<bool> didAskForSIP;
    CodableDefault<bool> disableAutomaticSIPAccountSelect;
    CodableDefault<bool> enableNotificationsForMissedCalls;
    CodableDefault<bool> chatAttchmentsEnabled;
    CodableDefault<bool> callPickup;
    CodableDefault<bool> includesCallsInRecents;
    CodableDefault<std::string> ctiNumber;
    CodableDefault<bool> notifyIfCellularDataRestricted;
    CodableDefault<std::int64_t> currentTabInContacts;
    CodableDefault<Date> lastLocalNoticiation;
    CodableDefault<Date> lastHistorieShown;
    CodableDefault<AppProvisioningData> appProvisioningData;
    CodableDefault<bool> showChatSateInAvatar;
    CodableDefault<bool> dndMode;
    CodableDefault<bool> macEnableAutoUpdateCheck;
    // Constants read by the update settings: whether the two update switches
    // may be changed. Not persisted.
    const bool includeBetaChangable = true;
    const bool autoUpdateChangable = true;
    CodableDefault<bool> includeBeta;
    CodableDefault<HandleType> handleType;
    CodableDefault<bool> enableFixedStatusFeature;
    CodableDefault<std::int64_t> releaseNotesShownMacBuildNumber;
    CodableDefault<bool> showSeperateCalWindowMac;
    CodableDefault<std::optional<Date>> ignoreSIPAuthenticationErrorsUntil;
    CodableDefault<Date> ignoreContactsPermissionUntil;
    CodableDefault<Date> ignoreNotificationsPermissionUntil;
    CodableDefault<bool> callCenterAvailable;
    CodableDefault<bool> macAlwaysShowCallView;
    CodableDefault<std::optional<std::string>> themeIdentifier;
    CodableDefault<PersistantIconInfo> iconInfo;
    CodableDefault<PersistantThemeInfo> themeInfo;
    CodableDefault<PreferedIcon> appIcon;
    CodableDefault<AvatarStyle> avatarStyle;
    CodableDefault<vidodidovar::HTTPMode> httpMode;

    // Read-only from outside: changed only through append().
    std::vector<NotificationMessageMapping> notificationMessageMappings() const {
        return notificationMessageMappings_.wrappedValue();
    }
    const CodableDefault<std::vector<NotificationMessageMapping>>& notificationMessageMappingsSetting() const {
        return notificationMessageMappings_;
    }

    // The developer override when set, else the server's switch.
    bool isChatDisabled() const;
    // The status is fixed when the server fixes it and the feature is on.
    bool statusIsFixed() const;
    // The default of alwaysCallDirect as chosen at construction.
    bool alwaysCallDirectDefaultValue() const { return alwaysCallDirect.defaultValue(); }
    // Records a delivered notification; keeps the newest 11, oldest first.
    // Atomic across processes.
    void append(const NotificationMessageMapping& notificationMessageMapping);
    // Makes the program ask again about SIP telephony and the voice assistant.
    void resetValueAskingForSIPAndSiri();
};

// Compiled once, in the settings table's source.
extern template class CodableDefault<bool>;
extern template class CodableDefault<std::int64_t>;
extern template class CodableDefault<std::string>;
extern template class CodableDefault<std::optional<std::string>>;
extern template class CodableDefault<std::optional<bool>>;
extern template class CodableDefault<std::optional<std::vector<std::string>>>;
extern template class CodableDefault<std::set<std::string>>;
extern template class CodableDefault<Date>;
extern template class CodableDefault<std::optional<Date>>;
extern template class CodableDefault<HandleType>;
extern template class CodableDefault<AvatarStyle>;
extern template class CodableDefault<vidodidovar::HTTPMode>;
extern template class CodableDefault<Codec>;
extern template class CodableDefault<std::vector<Codec>>;
extern template class CodableDefault<Ringtone>;
extern template class CodableDefault<AccountSuffix>;
extern template class CodableDefault<RosterAckSetting>;
extern template class CodableDefault<KurzwahlColumnSetting>;
extern template class CodableDefault<CrashSendSetting>;
extern template class CodableDefault<qvlogging::VerbosityLevel>;
extern template class CodableDefault<PreferedIcon>;
extern template class CodableDefault<PersistantThemeInfo>;
extern template class CodableDefault<PersistantIconInfo>;
extern template class CodableDefault<AppProvisioningData>;
extern template class CodableDefault<std::vector<IMLastUsedContact>>;
extern template class CodableDefault<std::vector<CodableEvent>>;
extern template class CodableDefault<std::vector<NotificationMessageMapping>>;

}  // namespace framework
