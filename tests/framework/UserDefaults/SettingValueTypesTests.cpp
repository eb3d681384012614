// Value types of the settings: raw values, JSON forms and their rules.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "framework/EventTracker/CodableEvent.h"
#include "framework/UserDefaults/AppProvisioningData.h"
#include "framework/UserDefaults/AvatarStyle.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/HandleType.h"
#include "framework/UserDefaults/LocalData.h"
#include "framework/UserDefaults/PersistantIconInfo.h"
#include "framework/UserDefaults/PreferedIcon.h"
#include "framework/UserDefaults/SettingCoder.h"
#include "framework/UserDefaults/SettingEnums/Codec.h"
#include "framework/UserDefaults/SettingEnums/CrashSendSetting.h"
#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"
#include "framework/UserDefaults/SettingEnums/Ringtone.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"
#include "framework/UserDefaults/SharedDefaultsKey.h"

using namespace framework;

namespace {

// Pins down the JSON text of the setting value types, which has to stay stable because stored
// values are read back later. Each type goes through its SettingCoder: one helper turns a value
// into text and the other tells whether a text is accepted. The tests compare exact strings on the
// way out and probe on the way in with missing members, wrong types and values just outside the
// range. The last test does the same for the keys under which settings are stored. An encoding
// error becomes a marked string, so it shows up in a failed comparison instead of stopping the
// test.
template <class T>
std::string encoded(const T& v) {
    auto r = SettingCoder<T>::encode(v);
    return r ? r.value() : "<error: " + r.error().message + ">";
}

// Reports acceptance only and drops the decoded value; tests that care about the value call the
// coder themselves.
template <class T>
bool decodes(const std::string& json) {
    return SettingCoder<T>::decode(json).ok();
}

}  // namespace

TEST(SettingValueTypes, RawValuesAreTheStoredJson) {
    // Holds the text already encoded, so values of different types fit into one table.
    struct Case {
        std::string json;
        std::string expected;
    };
    // Text-based enums include their JSON quotes and numeric ones have none. Lists keep their
    // order: opus followed by no gives [5,-1].
    const std::vector<Case> cases{
        {encoded(CrashSendSetting::undecided), "\"not_yet_set\""},
        {encoded(CrashSendSetting::disabled), "\"never_send\""},
        {encoded(CrashSendSetting::alwaysAsk), "\"alwayas_ask\""},
        {encoded(CrashSendSetting::autoSend), "\"always_send\""},
        {encoded(Ringtone::appRingTone), "\"ringtone.caf\""},
        {encoded(Ringtone::iPhoneRingtone), "\"\""},
        {encoded(RosterAckSetting::all), "\"all\""},
        {encoded(RosterAckSetting::colleagues), "\"colleagues\""},
        {encoded(RosterAckSetting::no), "\"no\""},
        {encoded(KurzwahlColumnSetting::one), "1"},
        {encoded(KurzwahlColumnSetting::two), "2"},
        {encoded(Codec::no), "-1"},
        {encoded(Codec::gsm), "1"},
        {encoded(Codec::g711a), "2"},
        {encoded(Codec::g711u), "3"},
        {encoded(Codec::g722), "4"},
        {encoded(Codec::opus), "5"},
        {encoded(std::vector<Codec>{Codec::opus, Codec::no}), "[5,-1]"},
        {encoded(AvatarStyle::vessa), "\"vessa\""},
        {encoded(HandleType::generic), "\"generic\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(SettingValueTypes, ValuesOutsideTheRawValuesDoNotDecode) {
    // The stored spelling is "alwayas_ask". The usual spelling is refused, so changing the raw
    // value would make settings already stored unreadable.
    EXPECT_EQ(SettingCoder<CrashSendSetting>::decode("\"alwayas_ask\"").value(), CrashSendSetting::alwaysAsk);
    EXPECT_FALSE(decodes<CrashSendSetting>("\"always_ask\""));
    EXPECT_EQ(SettingCoder<Ringtone>::decode("\"\"").value(), Ringtone::iPhoneRingtone);
    EXPECT_EQ(SettingCoder<Codec>::decode("-1").value(), Codec::no);
    // 0 and 6 lie on either side of the codecs 1 to 5. With -1 for no codec, the valid numbers
    // have a gap at 0, so a plain range check from -1 to 5 would accept too much.
    EXPECT_FALSE(decodes<Codec>("0"));
    EXPECT_FALSE(decodes<Codec>("6"));
    EXPECT_FALSE(decodes<Codec>("\"g711a\""));  // a case name is no raw value
    EXPECT_FALSE(decodes<KurzwahlColumnSetting>("0"));
    EXPECT_FALSE(decodes<KurzwahlColumnSetting>("3"));
    EXPECT_FALSE(decodes<AvatarStyle>("\"Vessa\""));
    EXPECT_FALSE(decodes<HandleType>("\"other\""));
    // These functions take the bare raw value, without the JSON quotes that the coder expects.
    EXPECT_FALSE(crashSendSettingFromRawValue("always_ask"));
    EXPECT_FALSE(ringtoneFromRawValue("ringtone"));
}

TEST(SettingValueTypes, CodecFromServerNames) {
    // Server names are a separate vocabulary from the raw values, matched here in different letter
    // cases: "alaw" and "ALAW" both give g711a. The case name "g711a" is not a server name, and
    // "none" gives no result instead of Codec::no.
    const std::vector<std::pair<std::string, std::optional<Codec>>> cases{
        {"alaw", Codec::g711a}, {"ALAW", Codec::g711a}, {"gsm", Codec::gsm},  {"ulaw", Codec::g711u},
        {"G722", Codec::g722},  {"Opus", Codec::opus},  {"g711a", std::nullopt}, {"PCMA", std::nullopt},
        {"", std::nullopt},     {"none", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(codecFromNetServiceString(name), expected) << name;
    EXPECT_EQ(qvString(Codec::opus), "Opus");
    EXPECT_EQ(localizationKey(Codec::gsm), std::optional<std::string_view>("codecGSM"));
    EXPECT_EQ(localizationKey(Codec::no), std::optional<std::string_view>("codec_None"));
}

TEST(SettingValueTypes, RingtoneAndColumnHelpers) {
    // The list of all cases leaves out iPhoneRingtone here, although that value can still be
    // encoded and decoded. The list therefore cannot serve as a check for valid stored values.
    EXPECT_EQ(ringtoneAllCases(), std::vector<Ringtone>{Ringtone::appRingTone});  // the desktop build
    EXPECT_EQ(fileName(Ringtone::appRingTone), std::optional<std::string>("ringtone.caf"));
    // This ringtone has no file name, so callers must handle the empty optional.
    EXPECT_EQ(fileName(Ringtone::iPhoneRingtone), std::nullopt);
    EXPECT_EQ(notificationSound(Ringtone::iPhoneRingtone).name, "");
    EXPECT_EQ(notificationSound(Ringtone::appRingTone).name, "ringtone.caf");
    EXPECT_EQ(kDefaultRingTone, Ringtone::appRingTone);
    EXPECT_EQ(next(KurzwahlColumnSetting::one), KurzwahlColumnSetting::two);
    // The step wraps around: two goes to one, and one goes back to two.
    EXPECT_EQ(next(next(KurzwahlColumnSetting::two)), KurzwahlColumnSetting::two);
    EXPECT_EQ(localizationKey(KurzwahlColumnSetting::two), "kurzwahl_format_two_columns");
}

TEST(SettingValueTypes, IconRecords) {
    // Members are written in alphabetical order, whatever their order in the struct, which keeps
    // the text the same for equal values.
    EXPECT_EQ(encoded(PersistantIconInfo::empty()), R"({"availableIconNames":[],"showAll":false})");
    EXPECT_EQ(SettingCoder<PersistantIconInfo>::decode(R"({"showAll":false,"availableIconNames":[]})").value(),
              PersistantIconInfo::empty());
    // Reading is more tolerant than writing: members may come in another order, as in the case
    // above, and the unknown member "x" is ignored. A missing member is still an error, as the
    // next check shows.
    EXPECT_EQ(SettingCoder<PersistantIconInfo>::decode(R"({"showAll":true,"availableIconNames":["a",""],"x":1})")
                  .value(),
              (PersistantIconInfo{true, {"a", ""}}));
    EXPECT_FALSE(decodes<PersistantIconInfo>(R"({"showAll":true})"));
    EXPECT_EQ(encoded(PreferedIcon{"dark", true}), R"({"didAsk":true,"iconName":"dark"})");
    EXPECT_FALSE(decodes<PreferedIcon>(R"({"iconName":"dark"})"));
    // The number 1 does not pass for true; booleans must be JSON booleans.
    EXPECT_FALSE(decodes<PreferedIcon>(R"({"iconName":"dark","didAsk":1})"));
}

TEST(SettingValueTypes, ProvisioningDataIsLenientOnlyAboutManualAudio) {
    // Holds the members without the surrounding braces, so that each case below can add its own
    // version of mAudioH before closing the object.
    const std::string required =
        R"("rForeground":true,"rreachWithout":false,"rreachWith":true,"rtimeout":false,"pushSleep":1.5,"callDump":false)";
    // Without mAudioH the record still decodes, and the value falls back to true.
    auto withoutAudio = SettingCoder<AppProvisioningData>::decode("{" + required + "}");
    ASSERT_TRUE(withoutAudio.ok());
    EXPECT_TRUE(withoutAudio.value().mAudioH);
    EXPECT_TRUE(withoutAudio.value().rForeground);
    EXPECT_DOUBLE_EQ(withoutAudio.value().pushSleep, 1.5);
    EXPECT_FALSE(SettingCoder<AppProvisioningData>::decode("{" + required + R"(,"mAudioH":false})").value().mAudioH);
    // A value of the wrong type also falls back to true here, where it would make the record fail
    // for the other members. A valid false, as in the line above, is kept.
    EXPECT_TRUE(SettingCoder<AppProvisioningData>::decode("{" + required + R"(,"mAudioH":"no"})").value().mAudioH);
    // pushSleep is missing here; there is no fallback for it, so the whole record is refused.
    EXPECT_FALSE(decodes<AppProvisioningData>(
        R"({"rForeground":true,"rreachWithout":false,"rreachWith":true,"rtimeout":false,"callDump":false})"));
    EXPECT_FALSE(decodes<AppProvisioningData>(
        R"({"rForeground":1,"rreachWithout":false,"rreachWith":true,"rtimeout":false,"pushSleep":1,"callDump":false})"));

    // Fixes the defaults of a fresh record. The number has to appear as 0.4, in short form,
    // without the extra digits of its binary value.
    AppProvisioningData standard;
    EXPECT_EQ(encoded(standard),
              R"({"callDump":true,"mAudioH":true,"pushSleep":0.4,"rForeground":false,"rreachWith":false,)"
              R"("rreachWithout":false,"rtimeout":true})");
    EXPECT_EQ(SettingCoder<AppProvisioningData>::decode(encoded(standard)).value(), standard);
}

TEST(SettingValueTypes, LocalDataKeyIsOptionalBase64) {
    // A missing key is left out of the object instead of being written as null, and reading such
    // an object gives an empty optional again.
    EXPECT_EQ(encoded(LocalData{"files/a.jpg", std::nullopt}), R"({"pathInDocuments":"files/a.jpg"})");
    auto back = SettingCoder<LocalData>::decode(R"({"pathInDocuments":"files/a.jpg"})");
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back.value().key.has_value());
    // Five bytes make two Base64 groups: de ad be becomes "3q2+", and ef 01 becomes "7wE=" with
    // one padding sign.
    LocalData keyed{"b", std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef, 0x01}};
    EXPECT_EQ(encoded(keyed), R"({"key":"3q2+7wE=","pathInDocuments":"b"})");
    EXPECT_EQ(SettingCoder<LocalData>::decode(encoded(keyed)).value().key, keyed.key);
    EXPECT_FALSE(decodes<LocalData>(R"({"key":"3q2+7wE="})"));
    // The same text without its padding is refused, and the whole record fails with it; the key is
    // not quietly dropped.
    EXPECT_FALSE(decodes<LocalData>(R"({"pathInDocuments":"b","key":"3q2+7wE"})"));
}

TEST(SettingValueTypes, DatesAreSecondsSinceTwoThousandOne) {
    // 978307200 is the Unix time of 1 January 2001, 00:00 UTC, so the stored number is 0, written
    // without a decimal point.
    EXPECT_EQ(encoded(Date::fromTimeIntervalSince1970(978307200.0)), "0");
    EXPECT_EQ(encoded(Date{12.25}), "12.25");
    // Large values are written out in full, without an exponent, and the text reads back to an
    // equal date.
    EXPECT_EQ(encoded(Date::distantPast()), "-63114076800");
    EXPECT_EQ(SettingCoder<Date>::decode("-63114076800").value(), Date::distantPast());
    // An optional that stands alone is written as null, unlike the optional member of LocalData,
    // which is left out.
    EXPECT_EQ(encoded(std::optional<Date>()), "null");
    // JSON has no form for NaN, so encoding reports an error and produces no text.
    EXPECT_FALSE(SettingCoder<Date>::encode(Date{std::numeric_limits<double>::quiet_NaN()}).ok());
}

TEST(SettingValueTypes, QueuedEventJson) {
    CodableEvent event{"crashInLastSession", {}, EventTrackerFlag::critical};
    EXPECT_EQ(encoded(std::vector<CodableEvent>{event}), R"([{"flag":2,"metaData":{},"rawValue":"crashInLastSession"}])");
    // One invalid element makes the whole list fail, so a queue with a single bad event does not
    // decode at all. The flags 4 and 0 are refused, while 2 and 3 are valid.
    EXPECT_FALSE(decodes<std::vector<CodableEvent>>(R"([{"rawValue":"a","metaData":{},"flag":4}])"));
    EXPECT_FALSE(decodes<std::vector<CodableEvent>>(R"([{"rawValue":"a","metaData":{},"flag":0}])"));
    // metaData is required even when there is nothing to put in it; an empty object has to be
    // present.
    EXPECT_FALSE(decodes<std::vector<CodableEvent>>(R"([{"rawValue":"a","flag":1}])"));
    EXPECT_FALSE(eventTrackerFlagFromRawValue(0));
    EXPECT_EQ(eventTrackerFlagFromRawValue(3), EventTrackerFlag::no);
}

TEST(SettingKeys, StoredKeysAndCaseNames) {
    // Stored keys may differ from the case names, as "X-APPEND" does for appendLog, or equal them,
    // as with httpMode. Renaming a case must leave its stored key as it is, or existing values are
    // no longer found.
    const std::vector<std::pair<DefaultsKey, std::string>> renamed{
        {DefaultsKey::appendLog, "X-APPEND"},
        {DefaultsKey::decryptMessagesIniOSExtension, "decrypt_Messages_In_iOS_Extension"},
        {DefaultsKey::exp_DisableChat, "exp_DisableChat2"},
        {DefaultsKey::callPickup, "anruferPickup"},
        {DefaultsKey::dndModeOpt, "dndModeOpt"},
        {DefaultsKey::httpMode, "httpMode"},
    };
    // Checks both directions, so that a key written under its raw value is also found again from
    // it.
    for (const auto& [key, raw] : renamed) {
        EXPECT_EQ(rawValue(key), raw);
        EXPECT_EQ(defaultsKeyFromRawValue(raw), key);
    }
    EXPECT_EQ(defaultsKeyFromRawValue("appendLog"), std::nullopt);
    EXPECT_EQ(caseName(DefaultsKey::appendLog), "appendLog");
    // The description shows the case name and not the stored "X-APPEND", so it cannot be used to
    // look a setting up.
    EXPECT_EQ(SharedDefaultsKey(DefaultsKey::appendLog).description(), "appendLog");
    EXPECT_EQ(SharedDefaultsKey(TitledDefaultsKey{"handleType", "Handle Type"}).description(),
              R"(TitledDefaultsKey(rawValue: "handleType", title: Optional("Handle Type")))");
    // Every stored key is distinct.
    std::set<std::string_view> keys;
    // The casts need the enum values to run from 0 to the count without gaps. Two cases sharing
    // one stored key would merge in the set and leave it one short, and the two settings would
    // overwrite each other.
    for (int i = 0; i < kDefaultsKeyCount; ++i) keys.insert(rawValue(static_cast<DefaultsKey>(i)));
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kDefaultsKeyCount));
}
