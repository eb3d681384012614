// The settings table: every setting's key, type, default and stored form,
// and the values and operations derived from them.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "SettingsTestSupport.h"
#include "framework/UserDefaults/SharedDefaults.h"

using namespace framework;
using Verbosity = qvlogging::VerbosityLevel;
using vidodidovar::HTTPMode;

namespace {

// Adds a SharedDefaults over the base fixture's access object. Tests write through store_ and
// check the stored text through access_ or suite_, so both sides of a setting are visible.
class SharedDefaultsTableTest : public settingstest::SettingsFixture {
protected:
    void SetUp() override {
        // The base fixture has to run first, because access_ is still null until it has.
        SettingsFixture::SetUp();
        store_ = std::make_unique<SharedDefaults>(access_);
    }
    void TearDown() override {
        // Releases in the reverse order of SetUp: the store goes first, while the log capture and
        // the access object are still in place.
        store_.reset();
        SettingsFixture::TearDown();
    }
    std::unique_ptr<SharedDefaults> store_;
};

// One line of the table. The value type of the setting is hidden inside run, which lets rows for
// bool, dates, enums and structs sit in the same vector.
struct Row {
    std::string setting;
    std::string key;
    // Checks key and default, assigns the sample, checks the stored JSON and
    // reads the value back from the suite.
    std::function<void(SharedDefaults&, const SharedDefaultsAccess&)> run;
};

// T is spelled out in every call, because defaults such as {} or std::nullopt give the compiler
// nothing to deduce it from, while the getter's type is deduced. The arguments are the default
// expected before any write, a sample to assign, and the exact text the sample must be stored as.
template <class T, class Get>
Row row(std::string setting, Get get, std::string key, T expectedDefault, T sample, std::string json) {
    // Captures by copy, since the closure runs long after the parameters of row() are gone.
    return Row{setting, key, [=](SharedDefaults& store, const SharedDefaultsAccess& access) {
                   // The getter returns the setting by value, so the checks work on a copy. The
                   // assignment below must therefore reach the suite through that copy, not merely
                   // change a member of the store.
                   CodableDefault<T> s = get(store);
                   EXPECT_EQ(s.key().rawValue(), key) << setting;
                   EXPECT_TRUE(s.defaultValue() == expectedDefault) << setting << ": default";
                   // Holds only while nothing has written this key, which the fresh container of
                   // each test guarantees. It must stay ahead of the assignment.
                   EXPECT_TRUE(s.wrappedValue() == expectedDefault) << setting << ": value before any write";
                   s.setWrappedValue(sample);
                   // Compares text, not parsed JSON, so key order, spacing and number format all
                   // matter. A setting whose JSON has the same meaning but another layout fails
                   // here.
                   EXPECT_EQ(access.data(key), json) << setting << ": stored form";
                   // Reads through the access object and the key instead of asking s again, so the
                   // value has to come from the stored entry and not from anything s may hold.
                   auto back = CodableDefault<T>::readValue(access, s.key());
                   // The result is optional and empty when nothing could be read, so it is tested
                   // before it is dereferenced.
                   EXPECT_TRUE(back && *back == sample) << setting << ": read back";
               }};
}

// Expands to two arguments, the member's name as text and a getter for it, which fill the first
// two parameters of row(). SETTING(badgeCount) becomes "badgeCount" and a lambda returning
// s.badgeCount. The storage key is still written out in each row because it may differ from the
// name: dndMode is stored under "dndModeOpt".
#define SETTING(name) \
    #name, [](SharedDefaults& s) { return s.name; }

using Strings = std::vector<std::string>;
using OptString = std::optional<std::string>;

// Keys and raw values are compared to the letter, so renaming one fails its row. Text gains JSON
// quotes, which makes the port "5070" a quoted string while badgeCount is a bare 12. Object keys
// come out alphabetically, and the set {"c2","c1"} is stored sorted as ["c1","c2"]. Enums are
// stored as their raw value, a number for Codec and a text for AccountSuffix. Choose a sample that
// differs from the default, or the read back cannot tell the two apart. The mappings row has its
// own getter because the plain name is a method returning the list.
std::vector<Row> settingsTable() {
    const Date past = Date::distantPast();
    // A half is exact in binary floating point, so the stored text "86400.5" and the equality
    // after reading back involve no rounding. The same goes for -1.5 further down, and the whole
    // value 100 is stored without a decimal point.
    const Date when{86400.5};
    return {
        row<bool>(SETTING(appendCrashReports), "X-APPEND", false, true, "true"),
        row<std::set<std::string>>(SETTING(conversationsChangedInExtension), "conversationsChangedInExtension", {},
                                   {"c2", "c1"}, R"(["c1","c2"])"),
        row<Verbosity>(SETTING(preferedVerbosityLevel), "logverbosity", Verbosity::info, Verbosity::verbose, "6"),
        row<std::vector<NotificationMessageMapping>>(
            "notificationMessageMappings", [](SharedDefaults& s) { return s.notificationMessageMappingsSetting(); },
            "notificationMessageMappings", {}, {{"n1", "m1"}},
            R"([{"messageIdentifier":"m1","notificationIdentifier":"n1"}])"),
        row<std::int64_t>(SETTING(badgeCount), "badgeCount", 0, 12, "12"),
        row<CrashSendSetting>(SETTING(appCenterCrashSetting), "crashSendOptions", CrashSendSetting::undecided,
                              CrashSendSetting::alwaysAsk, "\"alwayas_ask\""),
        row<bool>(SETTING(ignoreSiriPermission), "ignoreSiriPermission", false, true, "true"),
        row<std::vector<CodableEvent>>(SETTING(cachedEvents), "cachedEvents", {},
                                       {{"start", {{"k", "v"}}, EventTrackerFlag::no}},
                                       R"([{"flag":3,"metaData":{"k":"v"},"rawValue":"start"}])"),
        row<std::vector<IMLastUsedContact>>(SETTING(imLastUsedContacts), "imLastUsedContacts", {},
                                            {{"Ann Lee", "ann@chat", "AL"}},
                                            R"([{"displayName":"Ann Lee","imHandle":"ann@chat","initials":"AL"}])"),
        row<OptString>(SETTING(currentOmemoDeviceID), "currentOmemoDeviceID", std::nullopt, "1234", "\"1234\""),
        row<OptString>(SETTING(identifierForVendorAndApp), "identifierForVendorAndApp", std::nullopt, "dev", "\"dev\""),
        row<OptString>(SETTING(voipPushToken), "voipPushToken", std::nullopt, "ab01", "\"ab01\""),
        row<OptString>(SETTING(appPushToken), "appPushToken", std::nullopt, "cd02", "\"cd02\""),
        row<OptString>(SETTING(sipConnectionTypeOnServer), "sipConnectionTypeOnServer", std::nullopt, "tls",
                       "\"tls\""),
        row<std::optional<bool>>(SETTING(exp_DisableChat), "exp_DisableChat2", std::nullopt, false, "false"),
        row<bool>(SETTING(exp_ShowCallProgress), "exp_ShowCallProgress", false, true, "true"),
        row<bool>(SETTING(mirrorOnPhoneToIM), "imautoonphone", false, true, "true"),
        row<bool>(SETTING(showImageInAvatar), "showImagesInAvatar", true, false, "false"),
        row<bool>(SETTING(extendedImageMapping), "extendedImageMapping", false, true, "true"),
        row<bool>(SETTING(showContactType), "showContactType", false, true, "true"),
        row<bool>(SETTING(disableChatSynced), "disableChatSynced", false, true, "true"),
        row<bool>(SETTING(decryptMessagesIniOSExtension), "decrypt_Messages_In_iOS_Extension", true, false, "false"),
        row<bool>(SETTING(exp_DisableAppcenter), "exp_DisableAppcenter", false, true, "true"),
        row<bool>(SETTING(exp_showInProgressIndicator), "exp_showInProgressIndicator", false, true, "true"),
        row<bool>(SETTING(exp_alwaysShowPhoneState), "exp_alwaysShowPhoneState", false, true, "true"),
        row<bool>(SETTING(sendCallNotification), "sendCallNotification", true, false, "false"),
        row<bool>(SETTING(usePrettyPrintedNumbers), "usePrettyPrintedNumbers", false, true, "true"),
        row<bool>(SETTING(showSRTPSetting), "showSRTPSetting", false, true, "true"),
        row<bool>(SETTING(enableSRTP), "enableSRTP", false, true, "true"),
        row<bool>(SETTING(srtpErrorMode), "srtpErrorMode", false, true, "true"),
        row<KurzwahlColumnSetting>(SETTING(numberOfKurzwahlColumns), "numberOfKurzwahlColumns",
                                   KurzwahlColumnSetting::one, KurzwahlColumnSetting::two, "2"),
        row<bool>(SETTING(alwaysCallDirect), "alwaysCallDirect", false, true, "true"),
        row<bool>(SETTING(useBusyLight), "useBusyLight", true, false, "false"),
        row<bool>(SETTING(statusFixed), "statusFixed", false, true, "true"),
        row<std::optional<Strings>>(SETTING(imPepDefaultMessages), "imPepDefaultMessages", std::nullopt,
                                    Strings{"Busy", "Away"}, R"(["Busy","Away"])"),
        row<bool>(SETTING(isVoicemailAvailable), "isVoicemailAvailable", true, false, "false"),
        row<RosterAckSetting>(SETTING(rosterAckSetting), "rosterAckSetting", RosterAckSetting::no,
                              RosterAckSetting::colleagues, "\"colleagues\""),
        row<std::int64_t>(SETTING(restControllerManagerVersion), "restControllerManagerVersion", 0, 7, "7"),
        row<bool>(SETTING(autoAnswer), "autoAnswer", false, true, "true"),
        row<AccountSuffix>(SETTING(macCTIDevice), "macCTIDevice", AccountSuffix::a, AccountSuffix::c, "\"c\""),
        row<Ringtone>(SETTING(preferedRingtone), "preferedRingtone", Ringtone::appRingTone, Ringtone::iPhoneRingtone,
                      "\"\""),
        row<Ringtone>(SETTING(preferedIncomingMessagesTone), "preferedIncomingMessagesTone", Ringtone::appRingTone,
                      Ringtone::iPhoneRingtone, "\"\""),
        row<Ringtone>(SETTING(preferedMissedCallsTone), "preferedMissedCallsTone", Ringtone::appRingTone,
                      Ringtone::iPhoneRingtone, "\"\""),
        row<OptString>(SETTING(overrideSIPPort), "overrideSIPPort", std::nullopt, "5070", "\"5070\""),
        row<Codec>(SETTING(badNetworkCodec), "badNetworkCodec", Codec::no, Codec::gsm, "1"),
        row<Codec>(SETTING(preferedCodec), "preferedCodec", Codec::g711a, Codec::opus, "5"),
        row<std::vector<Codec>>(SETTING(availableCodeces), "availableCodeces", {}, {Codec::g722, Codec::g711u},
                                "[4,3]"),
        row<bool>(SETTING(alwaysShowExtendedConnectionState), "alwaysShowExtendedConnectionState", false, true, "true"),
        row<bool>(SETTING(didAskForSIP), "didAskForSIP", false, true, "true"),
        row<bool>(SETTING(disableAutomaticSIPAccountSelect), "disableAutomaticSIPAccountSelect", false, true, "true"),
        row<bool>(SETTING(enableNotificationsForMissedCalls), "enableNotificationsForMissedCalls", false, true, "true"),
        row<bool>(SETTING(chatAttchmentsEnabled), "chatAttchmentsEnabled", false, true, "true"),
        row<bool>(SETTING(callPickup), "anruferPickup", true, false, "false"),
        row<bool>(SETTING(includesCallsInRecents), "includesCallsInRecents", true, false, "false"),
        row<std::string>(SETTING(ctiNumber), "ctiNumber", "", "0301234", "\"0301234\""),
        row<bool>(SETTING(notifyIfCellularDataRestricted), "notifyIfCellularDataRestricted", true, false, "false"),
        row<std::int64_t>(SETTING(currentTabInContacts), "currentTabInContacts", 0, 2, "2"),
        row<Date>(SETTING(lastLocalNoticiation), "lastLocalNoticiation", past, when, "86400.5"),
        row<Date>(SETTING(lastHistorieShown), "lastHistorieShown", past, Date{100}, "100"),
        row<AppProvisioningData>(SETTING(appProvisioningData), "appProvisioningData", AppProvisioningData{},
                                 AppProvisioningData{true, true, true, false, 2, false, false},
                                 R"({"callDump":false,"mAudioH":false,"pushSleep":2,"rForeground":true,)"
                                 R"("rreachWith":true,"rreachWithout":true,"rtimeout":false})"),
        row<bool>(SETTING(showChatSateInAvatar), "showChatSateInAvatar", false, true, "true"),
        row<bool>(SETTING(dndMode), "dndModeOpt", false, true, "true"),
        row<bool>(SETTING(macEnableAutoUpdateCheck), "mac_EnableAutoUpdateCheck", true, false, "false"),
        row<bool>(SETTING(includeBeta), "mac_includeBeta_r", false, true, "true"),
        row<HandleType>(SETTING(handleType), "handleType", HandleType::phoneNumber, HandleType::generic,
                        "\"generic\""),
        row<bool>(SETTING(enableFixedStatusFeature), "enableFixedStatusFeature", false, true, "true"),
        row<std::int64_t>(SETTING(releaseNotesShownMacBuildNumber), "releaseNotesShownMacBuildNumber", 0, 4711,
                          "4711"),
        row<bool>(SETTING(showSeperateCalWindowMac), "showSeperateCalWindowMac", true, false, "false"),
        row<std::optional<Date>>(SETTING(ignoreSIPAuthenticationErrorsUntil), "ignoreSIPAuthenticationErrorsUntil",
                                 std::nullopt, when, "86400.5"),
        row<Date>(SETTING(ignoreContactsPermissionUntil), "ignoreContactsPermissionUntil", past, Date{-1.5}, "-1.5"),
        row<Date>(SETTING(ignoreNotificationsPermissionUntil), "ignoreNotificationsPermissionUntil", past, when,
                  "86400.5"),
        row<bool>(SETTING(callCenterAvailable), "callCenterAvailable", false, true, "true"),
        row<bool>(SETTING(macAlwaysShowCallView), "macAlwaysShowCallView", false, true, "true"),
        row<OptString>(SETTING(themeIdentifier), "themeIdentifier", std::nullopt, "dark", "\"dark\""),
        row<PersistantIconInfo>(SETTING(iconInfo), "availableIcons", PersistantIconInfo::empty(),
                                PersistantIconInfo{false, {"", "blue"}}, R"({"availableIconNames":["","blue"],"showAll":false})"),
        row<PersistantThemeInfo>(SETTING(themeInfo), "availableThemes", PersistantThemeInfo::empty(),
                                 PersistantThemeInfo::all(), R"({"availableThemeIds":[],"showAll":true})"),
        row<PreferedIcon>(SETTING(appIcon), "appIcon", PreferedIcon{"", true}, PreferedIcon{"blue", false},
                          R"({"didAsk":false,"iconName":"blue"})"),
        row<AvatarStyle>(SETTING(avatarStyle), "avatarStyle", AvatarStyle::quorvin, AvatarStyle::vessa, "\"vessa\""),
        row<HTTPMode>(SETTING(httpMode), "httpMode", HTTPMode::https, HTTPMode::http, "\"http\""),
    };
}

}  // namespace

// Runs all rows against one store and one suite. Because the rows share them, the check for the
// value before any write also shows that no earlier row has touched this row's key.
TEST_F(SharedDefaultsTableTest, EverySettingKeyDefaultStoredFormAndReadBack) {
    const auto table = settingsTable();
    // The number has to be raised together with the table when a setting is added, and so does the
    // one at the end of the test. That last count compares the suite's entries with the rows: each
    // row writes one key, so an extra or a lost entry changes the total.
    ASSERT_EQ(table.size(), 79u);
    std::set<std::string> keys;
    for (const auto& r : table) {
        // Names the setting in any failure reported from inside run, which otherwise would show
        // just the shared lines of row().
        SCOPED_TRACE(r.setting);
        // insert() reports false in second when the key is already in the set. Two settings under
        // one key would overwrite each other's stored value.
        EXPECT_TRUE(keys.insert(r.key).second) << "duplicate key " << r.key;
        r.run(*store_, *access_);
    }
    // Nothing but the assignments above reached the suite.
    EXPECT_EQ(suite_->dictionaryRepresentation().size(), 79u);
}

// The override has three states. When it holds a value, that value decides, even if it is false;
// the synced flag counts only when the override is empty. With override false and synced true,
// chat therefore stays enabled.
TEST_F(SharedDefaultsTableTest, ChatSwitchFollowsTheOverrideThenTheServer) {
    struct Case {
        std::optional<bool> overrideValue;
        bool synced;
        bool disabled;
    };
    // The first two cases leave the override empty, so the result equals the synced flag. The last
    // two set it against the synced flag, so the result shows which of them wins.
    for (const auto& c : std::vector<Case>{{std::nullopt, true, true},
                                           {std::nullopt, false, false},
                                           {false, true, false},
                                           {true, false, true}}) {
        // Both inputs are assigned in every round, including an empty override, so no case depends
        // on what the previous one left in the shared store.
        store_->exp_DisableChat.setWrappedValue(c.overrideValue);
        store_->disableChatSynced.setWrappedValue(c.synced);
        EXPECT_EQ(store_->isChatDisabled(), c.disabled);
    }
}

// The result is the logical and of the two settings. A fixed status without the feature gives
// false, and so does the feature without a fixed status.
TEST_F(SharedDefaultsTableTest, StatusIsFixedOnlyWithTheFeature) {
    struct Case {
        bool fixed;
        bool feature;
        bool expected;
    };
    // The first and the last case each have one input true, so an implementation that looked at
    // only one of the settings would fail one of them.
    for (const auto& c : std::vector<Case>{{true, false, false}, {true, true, true}, {false, true, false}}) {
        store_->statusFixed.setWrappedValue(c.fixed);
        store_->enableFixedStatusFeature.setWrappedValue(c.feature);
        EXPECT_EQ(store_->statusIsFixed(), c.expected);
    }
}

// Appending past eleven entries drops the oldest. The test appends mappings 0 to 11, twelve in
// all, and sees the sizes 1, 10, 11 and again 11, with number 0 gone at the end.
TEST_F(SharedDefaultsTableTest, MappingsKeepTheNewestEleven) {
    // Gives both identifiers the same number, n5 with m5, so a lookup result shows at once which
    // entry it came from.
    auto mapping = [](int i) {
        return NotificationMessageMapping{"n" + std::to_string(i), "m" + std::to_string(i)};
    };
    store_->append(mapping(0));
    EXPECT_EQ(store_->notificationMessageMappings().size(), 1u);
    for (int i = 1; i < 10; ++i) store_->append(mapping(i));
    EXPECT_EQ(store_->notificationMessageMappings().size(), 10u);
    // The eleventh entry still fits, which pins the limit at eleven rather than ten.
    store_->append(mapping(10));
    EXPECT_EQ(store_->notificationMessageMappings().size(), 11u);
    // The twelfth entry is the first to push one out: the list now runs from mapping 1 to mapping
    // 11, oldest at the front.
    store_->append(mapping(11));
    const auto list = store_->notificationMessageMappings();
    // Stops the test on a wrong size, since front() and back() are undefined on an empty list.
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list.front(), mapping(1));
    EXPECT_EQ(list.back(), mapping(11));
    // Looks a message up by its notification identifier: n5 is still in the list and gives m5,
    // while n0 was dropped with the oldest entry and gives no value.
    EXPECT_EQ(messageIdentifier(list, "n5"), std::optional<std::string>("m5"));
    EXPECT_EQ(messageIdentifier(list, "n0"), std::nullopt);
    // Stored too: a second store over the suite reads the same list.
    SharedDefaults other(access_);
    // This store was created after the appends, so it can only know the trimmed list from what the
    // first store wrote.
    EXPECT_EQ(other.notificationMessageMappings(), list);
}

// Covers the fallback values that do not follow the current setting, and the reset of two
// permission questions.
TEST_F(SharedDefaultsTableTest, DerivedDefaultsAndResets) {
    EXPECT_FALSE(store_->alwaysCallDirectDefaultValue());
    store_->alwaysCallDirect.setWrappedValue(true);
    // Still false after true was assigned: the method reports the default, not the current value
    // of the setting.
    EXPECT_FALSE(store_->alwaysCallDirectDefaultValue());
    EXPECT_TRUE(store_->includeBetaChangable && store_->autoUpdateChangable);

    // Both flags are first set to true. False is their default, so without this step the reset
    // would have nothing to change and the checks below would prove nothing.
    store_->didAskForSIP.setWrappedValue(true);
    store_->ignoreSiriPermission.setWrappedValue(true);
    store_->resetValueAskingForSIPAndSiri();
    EXPECT_FALSE(store_->didAskForSIP.wrappedValue());
    EXPECT_FALSE(store_->ignoreSiriPermission.wrappedValue());
    // The reset stores an explicit false instead of removing the entry, so the key remains in the
    // suite with the text "false".
    EXPECT_EQ(access_->data("didAskForSIP"), "false");
    EXPECT_EQ(access_->data("ignoreSiriPermission"), "false");
}

// Stored data that cannot be decoded must not fail the caller; the setting reports its default
// instead. The entries are written below the settings layer, because assigning through a setting
// could only produce well-formed values.
TEST_F(SharedDefaultsTableTest, UnreadableStoredValuesGiveTheDefaults) {
    // Well-formed JSON, but "square" names none of the avatar styles. The write itself is
    // asserted, because a write that failed would leave the default too and the test would pass
    // for the wrong reason.
    ASSERT_TRUE(access_->writeData("avatarStyle", "\"square\""));
    // The event is complete apart from a flag number without a matching enumerator. One such
    // element makes the whole list unreadable, so the result is an empty list.
    ASSERT_TRUE(access_->writeData("cachedEvents", R"([{"rawValue":"a","metaData":{},"flag":9}])"));
    // Goes straight to the suite and stores http without the JSON quotes that the settings layer
    // writes.
    ASSERT_TRUE(suite_->set("httpMode", "http"));  // a legacy plain text
    // A new store, created after the raw writes, so it meets these entries from the start. store_
    // already existed before them.
    SharedDefaults reread(access_);
    EXPECT_EQ(reread.avatarStyle.wrappedValue(), AvatarStyle::quorvin);
    EXPECT_TRUE(reread.cachedEvents.wrappedValue().empty());
    // The one entry of the three that is still understood. The default is https, so getting http
    // shows that the plain text was read and not replaced by the default.
    EXPECT_EQ(reread.httpMode.wrappedValue(), HTTPMode::http);
    EXPECT_EQ(reread.ctiNumber.wrappedValue(), "");
    // Neither this key nor the one before it was written in this test, so a missing entry ends at
    // the default just as an unreadable one does.
    EXPECT_EQ(reread.themeIdentifier.wrappedValue(), std::nullopt);
}
