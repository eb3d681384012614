/*
 * Builds the process-wide store of settings and answers questions that depend on more than one of
 * them. The constructor gives each setting a key, a default and the same SharedDefaultsAccess, so
 * they share one backing store. Code reads a setting through wrappedValue and changes it through
 * setWrappedValue, or through modifyWrappedValue when the new value depends on the old one. The
 * list at the end creates the CodableDefault code for the value types in use.
 */
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {
namespace {

// Makes the key for a setting that has no DefaultsKey case. The title is optional:
// titled("handleType", "Handle Type") carries one, titled("appIcon") does not. Nothing checks the
// text against the DefaultsKey raw values or the other titled keys, so a new one has to be
// compared with both by hand, or two settings would share a key.
TitledDefaultsKey titled(const char* rawValue, std::optional<std::string> title = std::nullopt) {
    return TitledDefaultsKey{rawValue, std::move(title)};
}

}  // namespace

SharedDefaults& SharedDefaults::shared() {
    // Made on the first call, which also opens SharedDefaultsAccess::shared(). The language runs
    // this initialisation once even if several threads arrive together. The object is never
    // deleted, so the reference stays valid for code that still runs while static objects are
    // destroyed at exit.
    static auto* store = new SharedDefaults(SharedDefaultsAccess::shared());
    return *store;
}

// Table order: each setting loads its stored value as it is made.
SharedDefaults::SharedDefaults(std::shared_ptr<SharedDefaultsAccess> a)
    : appendCrashReports(Key::appendLog, false, a),
      conversationsChangedInExtension(Key::conversationsChangedInExtension, {}, a),
      preferedVerbosityLevel(Key::logverbosity, qvlogging::VerbosityLevel::info, a),
      notificationMessageMappings_(Key::notificationMessageMappings, {}, a),
      badgeCount(Key::badgeCount, 0, a),
      appCenterCrashSetting(Key::crashSendOptions, CrashSendSetting::undecided, a),
      ignoreSiriPermission(Key::ignoreSiriPermission, false, a),
      cachedEvents(Key::cachedEvents, {}, a),
      imLastUsedContacts(Key::imLastUsedContacts, {}, a),
      currentOmemoDeviceID(Key::currentOmemoDeviceID, std::nullopt, a),
      identifierForVendorAndApp(Key::identifierForVendorAndApp, std::nullopt, a),
      voipPushToken(Key::voipPushToken, std::nullopt, a),
      appPushToken(Key::appPushToken, std::nullopt, a),
      sipConnectionTypeOnServer(Key::sipConnectionTypeOnServer, std::nullopt, a),
      exp_DisableChat(Key::exp_DisableChat, std::nullopt, a),
      exp_ShowCallProgress(Key::exp_ShowCallProgress, false, a),
      mirrorOnPhoneToIM(Key::imautoonphone, false, a),
      showImageInAvatar(Key::showImagesInAvatar, true, a),
      extendedImageMapping(Key::extendedImageMapping, false, a),
      showContactType(Key::showContactType, false, a),
      disableChatSynced(Key::disableChatSynced, false, a),
      decryptMessagesIniOSExtension(Key::decryptMessagesIniOSExtension, true, a),
      exp_DisableAppcenter(Key::exp_DisableAppcenter, false, a),
      exp_showInProgressIndicator(Key::exp_showInProgressIndicator, false, a),
      exp_alwaysShowPhoneState(Key::exp_alwaysShowPhoneState, false, a),
      sendCallNotification(Key::sendCallNotification, kRunsAsDesktopApp, a),
      usePrettyPrintedNumbers(Key::usePrettyPrintedNumbers, false, a),
      showSRTPSetting(Key::showSRTPSetting, false, a),
      enableSRTP(Key::enableSRTP, false, a),
      srtpErrorMode(Key::srtpErrorMode, false, a),
      numberOfKurzwahlColumns(Key::numberOfKurzwahlColumns, KurzwahlColumnSetting::one, a),
      alwaysCallDirect(Key::alwaysCallDirect, kIsPhoneIdiom, a),
      useBusyLight(Key::useBusyLight, true, a),
      statusFixed(Key::statusFixed, false, a),
      imPepDefaultMessages(Key::imPepDefaultMessages, std::nullopt, a),
      isVoicemailAvailable(Key::isVoicemailAvailable, true, a),
      rosterAckSetting(Key::rosterAckSetting, RosterAckSetting::no, a),
      restControllerManagerVersion(Key::restControllerManagerVersion, 0, a),
      autoAnswer(Key::autoAnswer, false, a),
      macCTIDevice(Key::macCTIDevice, AccountSuffix::a, a),
      preferedRingtone(Key::preferedRingtone, Ringtone::appRingTone, a),
      preferedIncomingMessagesTone(Key::preferedIncomingMessagesTone, Ringtone::appRingTone, a),
      preferedMissedCallsTone(Key::preferedMissedCallsTone, Ringtone::appRingTone, a),
      overrideSIPPort(Key::overrideSIPPort, std::nullopt, a),
      badNetworkCodec(Key::badNetworkCodec, Codec::no, a),
      preferedCodec(Key::preferedCodec, Codec::g711a, a),
      availableCodeces(Key::availableCodeces, {}, a),
      alwaysShowExtendedConnectionState(Key::alwaysShowExtendedConnectionState, false, a),
      didAskForSIP(Key::didAskForSIP, false, a),
      disableAutomaticSIPAccountSelect(Key::disableAutomaticSIPAccountSelect, false, a),
      enableNotificationsForMissedCalls(Key::enableNotificationsForMissedCalls, false, a),
      chatAttchmentsEnabled(Key::chatAttchmentsEnabled, false, a),
      callPickup(Key::callPickup, true, a),
      includesCallsInRecents(Key::includesCallsInRecents, true, a),
      ctiNumber(Key::ctiNumber, "", a),
      notifyIfCellularDataRestricted(Key::notifyIfCellularDataRestricted, true, a),
      currentTabInContacts(Key::currentTabInContacts, 0, a),
      lastLocalNoticiation(Key::lastLocalNoticiation, Date::distantPast(), a),
      lastHistorieShown(Key::lastHistorieShown, Date::distantPast(), a),
      appProvisioningData(Key::appProvisioningData, AppProvisioningData{}, a),
      showChatSateInAvatar(Key::showChatSateInAvatar, false, a),
      // Off until the user switches it on: with it on every incoming call is
      // hung up, so a fresh install must not start that way.
      dndMode(Key::dndModeOpt, false, a),
      macEnableAutoUpdateCheck(titled("mac_EnableAutoUpdateCheck"), true, a),
      includeBeta(titled("mac_includeBeta_r"), false, a),
      handleType(titled("handleType", "Handle Type"), HandleType::phoneNumber, a),
      enableFixedStatusFeature(titled("enableFixedStatusFeature"), false, a),
      releaseNotesShownMacBuildNumber(titled("releaseNotesShownMacBuildNumber"), 0, a),
      showSeperateCalWindowMac(titled("showSeperateCalWindowMac"), true, a),
      ignoreSIPAuthenticationErrorsUntil(titled("ignoreSIPAuthenticationErrorsUntil"), std::nullopt, a),
      ignoreContactsPermissionUntil(titled("ignoreContactsPermissionUntil"), Date::distantPast(), a),
      ignoreNotificationsPermissionUntil(titled("ignoreNotificationsPermissionUntil"), Date::distantPast(), a),
      callCenterAvailable(titled("callCenterAvailable"), false, a),
      macAlwaysShowCallView(titled("macAlwaysShowCallView", "always show Current Call"), false, a),
      themeIdentifier(titled("themeIdentifier"), std::nullopt, a),
      iconInfo(titled("availableIcons"), PersistantIconInfo::empty(), a),
      themeInfo(titled("availableThemes"), PersistantThemeInfo::empty(), a),
      appIcon(titled("appIcon"), PreferedIcon{"", true}, a),
      avatarStyle(titled("avatarStyle"), AvatarStyle::quorvin, a),
      httpMode(Key::httpMode, vidodidovar::HTTPMode::https, a) {}

// The local override wins over the synced value whenever it is set, whichever way it points. With
// exp_DisableChat set to false and disableChatSynced true, chat stays enabled; only an unset
// override lets the synced value decide.
bool SharedDefaults::isChatDisabled() const {
    // The condition tests whether the optional holds a value, not whether that value is true, so
    // an override of false also returns here.
    if (auto overridden = exp_DisableChat.wrappedValue()) return *overridden;
    return disableChatSynced.wrappedValue();
}

// Both settings have to be true. A stored statusFixed has no effect while enableFixedStatusFeature
// is off, and takes effect again once the feature is switched on, because neither value is changed
// here.
bool SharedDefaults::statusIsFixed() const {
    if (statusFixed.wrappedValue()) return enableFixedStatusFeature.wrappedValue();
    return false;
}

// Adds a mapping and drops the oldest ones to make room. New entries go to the back, so the front
// of the list is the oldest. The edit is made inside modifyWrappedValue, on the list it passes in,
// rather than by a separate read and write.
void SharedDefaults::append(const NotificationMessageMapping& notificationMessageMapping) {
    notificationMessageMappings_.modifyWrappedValue([&](std::vector<NotificationMessageMapping>& list) {
        // Also trims a list that grew past the cap some other way.
        while (list.size() >= kMaxNotificationMessageMappings) list.erase(list.begin());
        // Trimming comes before the push, so the list ends with at most
        // kMaxNotificationMessageMappings entries. A full list loses one entry first; a list two
        // over the cap loses three.
        list.push_back(notificationMessageMapping);
    });
}

// Puts both flags back to false, the default the constructor gives them. These are two separate
// writes, so a reader may see the first flag reset and the second still unchanged.
void SharedDefaults::resetValueAskingForSIPAndSiri() {
    didAskForSIP.setWrappedValue(false);
    ignoreSiriPermission.setWrappedValue(false);
}

// Each line makes the compiler emit the members of CodableDefault for that value type here, which
// also checks that they compile for it. Keep the list in step with the value types the constructor
// uses, and name a type only once: a second instantiation of the same type is an error, even under
// another alias.
template class CodableDefault<bool>;
template class CodableDefault<std::int64_t>;
template class CodableDefault<std::string>;
template class CodableDefault<std::optional<std::string>>;
// The optional keeps "not set" apart from a stored false, which isChatDisabled depends on.
template class CodableDefault<std::optional<bool>>;
template class CodableDefault<std::optional<std::vector<std::string>>>;
template class CodableDefault<std::set<std::string>>;
template class CodableDefault<Date>;
template class CodableDefault<std::optional<Date>>;
template class CodableDefault<HandleType>;
template class CodableDefault<AvatarStyle>;
template class CodableDefault<vidodidovar::HTTPMode>;
template class CodableDefault<Codec>;
template class CodableDefault<std::vector<Codec>>;
template class CodableDefault<Ringtone>;
template class CodableDefault<AccountSuffix>;
template class CodableDefault<RosterAckSetting>;
template class CodableDefault<KurzwahlColumnSetting>;
template class CodableDefault<CrashSendSetting>;
template class CodableDefault<qvlogging::VerbosityLevel>;
template class CodableDefault<PreferedIcon>;
template class CodableDefault<PersistantThemeInfo>;
template class CodableDefault<PersistantIconInfo>;
template class CodableDefault<AppProvisioningData>;
template class CodableDefault<std::vector<IMLastUsedContact>>;
template class CodableDefault<std::vector<CodableEvent>>;
template class CodableDefault<std::vector<NotificationMessageMapping>>;

}  // namespace framework
