// A synchronisation run against the fake PBX: what it asks, what it stores,
// what it reports, and when it writes back to the server.

#include <functional>

#include "FakePbx.h"
#include "framework/Icons/IconInfo.h"

namespace fakepbx {
namespace {

using framework::CrashSendSetting;
using framework::PersistantIconInfo;
using framework::PersistantThemeInfo;
using framework::PreferedIcon;
using framework::RosterAckSetting;
using framework::SharedDefaults;

// The exact text that the write-back of the default messages must carry as its value.
constexpr const char* kPepGolden =
    "WyJJbiBhIG1lZXRpbmciLCJPdXQgZm9yIGx1bmNoIiwiV29ya2luZyByZW1vdGVseSIsIiIsIiJd";
constexpr const char* kBusyLunch = "WyJCdXN5IiwiTHVuY2giXQ==";  // ["Busy","Lunch"]

class ServerSettingsSyncTest : public FakePbxTest {};

TEST_F(ServerSettingsSyncTest, ApiVersionDecidesWhetherTheAgentIsAsked) {
    struct Row {
        std::int64_t apiVersion;
        bool agent;
        std::size_t agentRequests;
        bool callCenterAvailable;
    };
    // The routes always offer the agent answer, but it is fetched only for version 6. With version
    // 5 or -1 the stored flag becomes false although the server would have said true.
    for (const Row& row : {Row{5, true, 0, false}, Row{6, true, 1, true}, Row{6, false, 1, false},
                           Row{-1, true, 0, false}}) {
        SCOPED_TRACE(row.apiVersion);
        // The rows share one server, so requests of the previous row would otherwise be counted
        // again.
        ASSERT_TRUE(server().clearRequests());
        // Starts from the opposite of the expected value, so the check passes only if the run
        // really wrote the flag, also when the agent was not asked.
        defaults().callCenterAvailable.setWrappedValue(!row.callCenterAvailable);
        serve(row.apiVersion, {}, row.agent);
        sync();
        EXPECT_EQ(sent("GET", kAgentPath).size(), row.agentRequests);
        EXPECT_EQ(defaults().callCenterAvailable.wrappedValue(), row.callCenterAvailable);
        // Every request but the version read carries the login's token.
        for (const auto& request : sent())
            if (request.path != std::string(kBase) + kVersionPath) {
                EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kAccessToken) << request.path;
            }
    }
}

// Each row: the settings the server provisions, what is stored before the
// run, and what must hold after it.
struct ValueCase {
    // Becomes part of the googletest name, so it must be unique and consist of letters and digits.
    std::string name;
    Entries settings;
    // Runs against the new store of the test, before the server is asked.
    std::function<void(SharedDefaults&)> before;
    // Gets the contact service as well, because maxinternlength ends up there and not in the
    // defaults.
    std::function<void(SharedDefaults&, framework::ContactMappingService&)> check;
};

// Many rows first store the opposite of what they expect, so a run that leaves the value alone
// fails; others store a value that must survive. For the crash choice, the accepted spelling is
// the one in ALWAYAS_ASK, in either case. The usual spelling always_ask and the text not_yet_set
// leave the stored choice as it was.
std::vector<ValueCase> valueCases() {
    using D = SharedDefaults;
    using C = framework::ContactMappingService;
    // For rows that start from the values of an empty store.
    const auto nothing = [](D&) {};
    // Length rows: "+4" is read as 4, while "4 ", empty text and 9223372036854775808, one more
    // than a signed 64-bit number can hold, all end at 2. Preferred icon rows: "borealis" finds
    // AppIconBorealis and stores it with the flag false. A name that matches the stored icon in
    // another case leaves the flag true, and an unknown name changes nothing. The empty name is
    // stored again even when it is already there, so its flag goes from true to false.
    return {
        {"SrtpOnlyForExactTrue", {{"enableSRTP", "TRUE"}, {"showInProgressMobile", "TRUE"}},
         [](D& d) { d.enableSRTP.setWrappedValue(true); },
         [](D& d, C&) {
             // The same text "TRUE" has two outcomes: enableSRTP accepts only lower-case "true",
             // showInProgressMobile ignores case.
             EXPECT_FALSE(d.enableSRTP.wrappedValue());
             EXPECT_TRUE(d.exp_showInProgressIndicator.wrappedValue());
         }},
        {"FirstOfDuplicateKeysWins", {{"enableSRTP", "true"}, {"enableSRTP", "false"}}, nothing,
         [](D& d, C&) { EXPECT_TRUE(d.enableSRTP.wrappedValue()); }},
        {"KeyInOtherCaseIsUnknown", {{"EnableSRTP", "true"}}, nothing,
         [](D& d, C&) { EXPECT_FALSE(d.enableSRTP.wrappedValue()); }},
        {"FeatureModeOff", {{"imFeatureMode", "0"}}, nothing,
         [](D& d, C&) { EXPECT_TRUE(d.disableChatSynced.wrappedValue()); }},
        {"FeatureModeAutoStart", {{"imFeatureMode", "2"}}, [](D& d) { d.disableChatSynced.setWrappedValue(true); },
         [](D& d, C&) { EXPECT_FALSE(d.disableChatSynced.wrappedValue()); }},
        {"FeatureModeUnknownNumber", {{"imFeatureMode", "3"}}, [](D& d) { d.disableChatSynced.setWrappedValue(true); },
         [](D& d, C&) { EXPECT_FALSE(d.disableChatSynced.wrappedValue()); }},
        {"FeatureModeNoNumber", {{"imFeatureMode", "x"}}, [](D& d) { d.disableChatSynced.setWrappedValue(true); },
         [](D& d, C&) { EXPECT_FALSE(d.disableChatSynced.wrappedValue()); }},
        {"FeatureModeAbsent", {}, [](D& d) { d.disableChatSynced.setWrappedValue(true); },
         [](D& d, C&) { EXPECT_FALSE(d.disableChatSynced.wrappedValue()); }},
        {"CrashChoiceMisspeltElsewhereIsIgnored", {{"crashReportingSetting", "always_ask"}},
         [](D& d) { d.appCenterCrashSetting.setWrappedValue(CrashSendSetting::disabled); },
         [](D& d, C&) { EXPECT_EQ(d.appCenterCrashSetting.wrappedValue(), CrashSendSetting::disabled); }},
        {"CrashChoiceInCapitals", {{"crashReportingSetting", "ALWAYAS_ASK"}}, nothing,
         [](D& d, C&) { EXPECT_EQ(d.appCenterCrashSetting.wrappedValue(), CrashSendSetting::alwaysAsk); }},
        {"CrashChoiceUndecidedIsNotTaken", {{"crashReportingSetting", "not_yet_set"}},
         [](D& d) { d.appCenterCrashSetting.setWrappedValue(CrashSendSetting::autoSend); },
         [](D& d, C&) { EXPECT_EQ(d.appCenterCrashSetting.wrappedValue(), CrashSendSetting::autoSend); }},
        {"InternalLengthWithSign", {{"maxinternlength", "+4"}}, nothing,
         [](D&, C& c) { EXPECT_EQ(c.maximumLenghtOfInternalNumbers(), 4); }},
        {"InternalLengthWithBlank", {{"maxinternlength", "4 "}}, nothing,
         [](D&, C& c) { EXPECT_EQ(c.maximumLenghtOfInternalNumbers(), 2); }},
        {"InternalLengthEmpty", {{"maxinternlength", ""}}, nothing,
         [](D&, C& c) { EXPECT_EQ(c.maximumLenghtOfInternalNumbers(), 2); }},
        {"InternalLengthBeyond64Bits", {{"maxinternlength", "9223372036854775808"}}, nothing,
         [](D&, C& c) { EXPECT_EQ(c.maximumLenghtOfInternalNumbers(), 2); }},
        {"StatusFixedNeedsTheFeature", {{"chatStatusFixed", "true"}},
         [](D& d) { d.statusFixed.setWrappedValue(true); },
         [](D& d, C&) { EXPECT_FALSE(d.statusFixed.wrappedValue()); }},
        {"StatusFixedWithTheFeature", {{"chatStatusFixed", "true"}},
         [](D& d) { d.enableFixedStatusFeature.setWrappedValue(true); },
         [](D& d, C&) { EXPECT_TRUE(d.statusFixed.wrappedValue()); }},
        {"EverybodySeesPresence", {{"imcanseemystatewithoutrequest", "true"}, {"imSubscriptionsAllowCustomerWide", "false"}},
         nothing, [](D& d, C&) { EXPECT_EQ(d.rosterAckSetting.wrappedValue(), RosterAckSetting::all); }},
        {"ColleaguesSeePresence", {{"imSubscriptionsAllowCustomerWide", "true"}}, nothing,
         [](D& d, C&) { EXPECT_EQ(d.rosterAckSetting.wrappedValue(), RosterAckSetting::colleagues); }},
        {"NobodySeesPresence", {}, [](D& d) { d.rosterAckSetting.setWrappedValue(RosterAckSetting::all); },
         [](D& d, C&) { EXPECT_EQ(d.rosterAckSetting.wrappedValue(), RosterAckSetting::no); }},
        {"MirrorAndSrtpSwitchAndDecrypt",
         {{"imautoonphone", "true"}, {"showSRTPSetting", "true"}, {"decryptMessagesIniOSExtension", "True"}},
         [](D& d) { d.decryptMessagesIniOSExtension.setWrappedValue(false); },
         [](D& d, C&) {
             EXPECT_TRUE(d.mirrorOnPhoneToIM.wrappedValue());
             EXPECT_TRUE(d.showSRTPSetting.wrappedValue());
             // Stored as false beforehand, so the capitalised "True" must have switched it on.
             EXPECT_TRUE(d.decryptMessagesIniOSExtension.wrappedValue());
         }},
        {"IconsAll", {{"availableIconsiOS", "*"}}, nothing,
         [](D& d, C&) { EXPECT_EQ(d.iconInfo.wrappedValue(), PersistantIconInfo::all()); }},
        {"IconsCommaList", {{"availableIconsiOS", "AppIconAurora, AppIconOnyx,"}}, nothing,
         [](D& d, C&) {
             // The pieces are stored as they were split: the blank before the second name stays,
             // and the comma at the end adds an empty name.
             EXPECT_EQ(d.iconInfo.wrappedValue(), (PersistantIconInfo{false, {"AppIconAurora", " AppIconOnyx", ""}}));
         }},
        {"IconsJsonList", {{"availableIconsiOS", R"(["AppIconAurora","AppIcon"])"}}, nothing,
         [](D& d, C&) {
             // A JSON array of strings is accepted as well, and its quotes and brackets do not
             // reach the stored names.
             EXPECT_EQ(d.iconInfo.wrappedValue(), (PersistantIconInfo{false, {"AppIconAurora", "AppIcon"}}));
         }},
        {"IconsAbsent", {}, [](D& d) { d.iconInfo.setWrappedValue(PersistantIconInfo::all()); },
         [](D& d, C&) { EXPECT_EQ(d.iconInfo.wrappedValue(), PersistantIconInfo::empty()); }},
        {"PreferredIconByTitle", {{"preferedIconiOS", "borealis"}},
         [](D& d) { d.appIcon.setWrappedValue(PreferedIcon{"AppIconAurora", true}); },
         [](D& d, C&) { EXPECT_EQ(d.appIcon.wrappedValue(), (PreferedIcon{"AppIconBorealis", false})); }},
        {"PreferredIconKept", {{"preferedIconiOS", "APPICONAURORA"}},
         [](D& d) { d.appIcon.setWrappedValue(PreferedIcon{"AppIconAurora", true}); },
         [](D& d, C&) { EXPECT_EQ(d.appIcon.wrappedValue(), (PreferedIcon{"AppIconAurora", true})); }},
        {"PreferredIconPrimaryStoredAgain", {{"preferedIconiOS", ""}},
         [](D& d) { d.appIcon.setWrappedValue(PreferedIcon{"", true}); },
         [](D& d, C&) { EXPECT_EQ(d.appIcon.wrappedValue(), (PreferedIcon{"", false})); }},
        {"PreferredIconUnknown", {{"preferedIconiOS", "nope"}},
         [](D& d) { d.appIcon.setWrappedValue(PreferedIcon{"AppIconAurora", true}); },
         [](D& d, C&) { EXPECT_EQ(d.appIcon.wrappedValue(), (PreferedIcon{"AppIconAurora", true})); }},
        {"ThemesAllTrimmed", {{"availableSkinsiOS", " * "}}, nothing,
         [](D& d, C&) { EXPECT_EQ(d.themeInfo.wrappedValue(), PersistantThemeInfo::all()); }},
        {"ThemesList", {{"availableSkinsiOS", "\tnet.aurora-tel.desktop,Onyx "}}, nothing,
         [](D& d, C&) {
             // Unlike the icon list, the theme value loses its outer white space: the leading tab
             // and the trailing blank are gone.
             EXPECT_EQ(d.themeInfo.wrappedValue(), (PersistantThemeInfo{false, {"net.aurora-tel.desktop", "Onyx"}}));
         }},
        {"ThemesAbsent", {}, [](D& d) { d.themeInfo.setWrappedValue(PersistantThemeInfo::all()); },
         [](D& d, C&) { EXPECT_EQ(d.themeInfo.wrappedValue(), PersistantThemeInfo::empty()); }},
    };
}

// Takes the parameter interface separately, because the fixture already derives from
// testing::Test.
class ServerSettingsValueTest : public FakePbxTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ServerSettingsValueTest, StoresWhatTheServerProvisions) {
    const ValueCase& c = GetParam();
    // Must come before sync(), since the run reads some of these values, such as
    // enableFixedStatusFeature, to decide what it stores.
    c.before(defaults());
    Entries settings = c.settings;
    settings.emplace_back("imPepDefaultMessages", kBusyLunch);  // usable: no write-back
    // Version 5 keeps the agent request out of these runs.
    serve(5, settings);
    sync();
    c.check(defaults(), *contacts_);
    // Holds only because of the messages added above; a row without usable ones would cause a
    // write-back.
    EXPECT_TRUE(sent("POST").empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerSettingsValueTest, ::testing::ValuesIn(valueCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ServerSettingsSyncTest, PreferredThemeIsSelectedOnTheMainThread) {
    // The test needs another theme at the start, otherwise the run would have nothing to select.
    ASSERT_NE(themes_->current()->id, "net.onyxphone.desktop");
    std::atomic<bool> onMain{false};
    // The id is compared because the subscriber may also be called for other themes, such as the
    // one current at subscription. The subscription is kept in a variable so that it lasts through
    // the run.
    auto subscription = themes_->currentPublisher().subscribe([&](const framework::ThemeRef& theme) {
        if (theme->id == "net.onyxphone.desktop") onMain = mainLoop_->isMainThread();
    });
    // The id is sent in capitals and must still find the theme.
    serve(5, {{"preferedSkiniOS", "NET.ONYXPHONE.DESKTOP"}, {"availableSkinsiOS", "*"}});
    sync();
    EXPECT_EQ(themes_->current()->id, "net.onyxphone.desktop");
    EXPECT_TRUE(onMain);
    // The store holds the theme's own spelling of the id, not the capitals the server sent.
    EXPECT_EQ(defaults().themeIdentifier.wrappedValue(), "net.onyxphone.desktop");
    EXPECT_EQ(defaults().themeInfo.wrappedValue(), PersistantThemeInfo::all());
}

TEST_F(ServerSettingsSyncTest, SipSettingsEventOnlyWhenTheSipConfigurationChanged) {
    struct Row {
        std::string name;
        // No value means that no connection type has been stored yet.
        std::optional<std::string> storedConnectionType;
        bool storedSrtp;
        Entries settings;
        std::size_t events;
    };
    // Going from no stored type to "udp" counts as a change, whereas a key missing from the
    // server's list does not. When the type and SRTP both change, as in the last row, there is
    // still one event.
    const std::vector<Row> rows = {
        {"OnlyConnectionTypeChanges", "udp", false, {{"sipConnectionType", "tls"}, {"enableSRTP", "false"}}, 1},
        {"ConnectionTypeFirstSeen", std::nullopt, false, {{"sipConnectionType", "udp"}}, 1},
        {"BothUnchanged", "tls", true, {{"sipConnectionType", "tls"}, {"enableSRTP", "true"}}, 0},
        {"ConnectionTypeAbsent", "tls", true, {{"enableSRTP", "true"}}, 0},
        {"BothChangeOneEvent", "udp", false, {{"sipConnectionType", "tls"}, {"enableSRTP", "true"}}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows run on the same manager and store, so both values are set again each time.
        defaults().sipConnectionTypeOnServer.setWrappedValue(row.storedConnectionType);
        defaults().enableSRTP.setWrappedValue(row.storedSrtp);
        std::atomic<std::size_t> received{0};
        // Declared after the counter it refers to, so it ends first when the row is done.
        auto subscription = manager_->sipSettingsDidChange().subscribe([&](const auto&) { ++received; });
        ASSERT_EQ(received, 1u);  // the current value at once
        serve(5, row.settings);
        sync();
        // Takes off the one call made at subscription, so 2 received calls mean 1 event.
        EXPECT_EQ(received - 1, row.events);
    }
    // The last row started from "udp", so this "tls" was written by its run.
    EXPECT_EQ(defaults().sipConnectionTypeOnServer.wrappedValue(), "tls");
}

TEST_F(ServerSettingsSyncTest, UsableStatusMessagesAreStoredAndNothingIsWritten) {
    serve(5, {{"imPepDefaultMessages", kBusyLunch}});
    sync();
    // The store keeps the two messages as the server sent them, without filling up.
    EXPECT_EQ(defaults().imPepDefaultMessages.wrappedValue(), (std::vector<std::string>{"Busy", "Lunch"}));
    EXPECT_TRUE(sent("POST").empty());
    // Filling up to five happens only on reading: the two stored messages are followed by three
    // empty ones.
    EXPECT_EQ(manager_->currentPepDefaultMessages(), (std::vector<std::string>{"Busy", "Lunch", "", "", ""}));
}

TEST_F(ServerSettingsSyncTest, UnusableStatusMessagesProvisionTheDefaults) {
    // Each value fails for another reason: no key, no text, characters outside Base64, missing
    // padding, JSON that is not an array, and an array with an element that is not a string.
    const std::vector<std::pair<std::string, std::optional<std::string>>> unusable = {
        {"Absent", std::nullopt},
        {"Empty", ""},
        {"NotBase64", "not base64!"},
        {"Unpadded", "WyJCdXN5Il0"},
        {"JsonObject", "eyJhIjoxfQ=="},   // {"a":1}
        {"NumberInArray", "WyJ4IiwxXQ=="}, // ["x",1]
    };
    // Compared as parsed JSON, so the order of keys and the spacing in the request do not matter.
    const nlohmann::json golden = nlohmann::json::parse(std::string(R"({"provisionSettings":[{"keyName":"imPepDefaultMessages","value":")") +
                                                        kPepGolden + R"(","valueType":"String"}]})");
    for (const auto& [name, value] : unusable) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(server().clearRequests());
        // Without this reset, the defaults stored by the previous row would satisfy the last check
        // of this one.
        defaults().imPepDefaultMessages.setWrappedValue(std::nullopt);
        Entries settings;
        // "Absent" sends no entry at all, while "Empty" sends the key with an empty value.
        if (value) settings.emplace_back("imPepDefaultMessages", *value);
        serve(5, settings);
        sync();
        const auto posts = sent("POST", kSettingsPath);
        // Stops here when the count is wrong, because posts[0] is read next.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(bodyJson(posts[0]), golden);
        EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
        // After the accepted write, the store holds the default messages themselves, three texts
        // and two empty ones.
        EXPECT_EQ(defaults().imPepDefaultMessages.wrappedValue(),
                  (std::vector<std::string>{"In a meeting", "Out for lunch", "Working remotely", "", ""}));
    }
}

TEST_F(ServerSettingsSyncTest, RefusedDefaultsKeepTheOldMessagesAndTheRunEnds) {
    defaults().imPepDefaultMessages.setWrappedValue(std::vector<std::string>{"old"});
    serve(5, {{"imPepDefaultMessages", ""}, {"enableSRTP", "true"}});
    // Replaces the accepting answer that serve() has just set for writes.
    route("POST", kSettingsPath, 500, R"({"detail":"read only"})");
    sync();
    EXPECT_EQ(sent("POST").size(), 1u);
    // The defaults reach the store only when the server has taken them, so the old list survives
    // the refusal.
    EXPECT_EQ(defaults().imPepDefaultMessages.wrappedValue(), (std::vector<std::string>{"old"}));
    // The refused write does not end the run: another setting from the same list is stored, and
    // the voicemail flag is true as the server answers.
    EXPECT_TRUE(defaults().enableSRTP.wrappedValue());
    EXPECT_TRUE(defaults().isVoicemailAvailable.wrappedValue());
}

TEST_F(ServerSettingsSyncTest, FailedRequestEndsTheRunWithItsDisplayText) {
    // The version read fails: nothing else is asked or written.
    route("GET", kVersionPath, 503, R"({"detail":"maintenance"})");
    // A run that went on past the failed version read could change this flag, so it has to be
    // still true afterwards.
    defaults().callCenterAvailable.setWrappedValue(true);
    sync();
    // The one request is the version read itself.
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(defaults().callCenterAvailable.wrappedValue());
    // The display text joins the status code and the detail from the error body: 503 and
    // "maintenance" give "Code: 503 maintenance".
    EXPECT_EQ(log().count("Rest: RestController Error: Code: 503 maintenance", qvlogging::LogLevel::error), 1);

    // The settings read fails: what was written before stays.
    ASSERT_TRUE(server().clearRequests());
    // Makes the version read succeed this time. Version 5 then sets callCenterAvailable to false
    // before the settings are asked for, and that change stays although the next request fails.
    serve(5, {});
    route("GET", kSettingsPath, 500, "");
    // An empty list would have replaced this with no icons, so a surviving value shows that a
    // failed read is not taken for an empty list.
    defaults().iconInfo.setWrappedValue(PersistantIconInfo::all());
    sync();
    EXPECT_FALSE(defaults().callCenterAvailable.wrappedValue());
    EXPECT_EQ(defaults().iconInfo.wrappedValue(), PersistantIconInfo::all());
    EXPECT_TRUE(sent("GET", kVoicemailPath).empty());
    // Keys are reported as missing only after a list has been read, so a failed read tracks none.
    EXPECT_TRUE(events().events().empty());
    // The log was not cleared between the two runs, so this looks through the lines of both.
    for (const auto& [level, text] : log().lines()) {
        EXPECT_EQ(text.find(kAccessToken), std::string::npos) << text;
        EXPECT_EQ(text.find("refresh-secret"), std::string::npos) << text;
    }
}

TEST_F(ServerSettingsSyncTest, MissingKeysAreLoggedAndTracked) {
    // "Unknown" is no known key. It is skipped and appears neither in the log line nor among the
    // events.
    serve(5, {{"maxinternlength", "3"}, {"imPepDefaultMessages", kBusyLunch}, {"Unknown", "1"}});
    sync();
    // The log line uses the toString names and the events the raw values, so the last key is
    // preferedTheme here and preferedSkiniOS in its event. Both follow the order of the key table.
    EXPECT_EQ(log().count("Missing Setting Value Keys: [imSubscriptionsAllowCustomerWide, imcanseemystatewithoutrequest, "
                          "imAutoOnPhone, showInProgressMobile, crashReportingSetting, imFeatureMode, sipConnectionType, "
                          "showSRTPSetting, enableSRTP, decryptMessagesIniOSExtension, statusFixedOnServer, "
                          "availableIcons, preferedIcon, availableThemes, preferedTheme]",
                          qvlogging::LogLevel::error),
              1);
    const auto tracked = events().events();
    // Two of the 17 known keys are provisioned, which leaves one event for each of the other 15.
    ASSERT_EQ(tracked.size(), 15u);
    EXPECT_EQ(tracked.front().rawValue, "SettingsKey_missing_imSubscriptionsAllowCustomerWide");
    EXPECT_EQ(tracked.back().rawValue, "SettingsKey_missing_preferedSkiniOS");
    for (const auto& event : tracked) {
        // The host comes from the restHost callback of the fixture, not from the address of the
        // test server.
        EXPECT_EQ(event.metaData, (framework::EventMetadata{{"server", "pbx.example.test"}}));
        EXPECT_EQ(event.flag, framework::EventTrackerFlag::default_);
    }
}

TEST_F(ServerSettingsSyncTest, EveryKeyPresentReportsAnEmptyList) {
    Entries all;
    // Presence alone counts, so empty values are enough to leave nothing missing.
    for (auto key : framework::kAllVelistoFavoritenKeys) all.emplace_back(framework::rawValue(key), "");
    // Index 3 is a position in kAllVelistoFavoritenKeys, so this line depends on the order of that
    // table.
    all[3].second = kBusyLunch;
    serve(5, all);
    sync();
    EXPECT_EQ(log().count("Missing Setting Value Keys: []"), 1);
    EXPECT_TRUE(events().events().empty());
}

TEST_F(ServerSettingsSyncTest, VoicemailAvailabilityIsStored) {
    serve(5, {{"imPepDefaultMessages", kBusyLunch}});
    sync();
    EXPECT_TRUE(defaults().isVoicemailAvailable.wrappedValue());

    // Replaces only the voicemail answer; the other routes from serve() stay for the second run.
    route("GET", kVoicemailPath, 500, R"({"detail":"no box"})");
    // The first run has already tracked its missing keys, which would otherwise remain in the
    // list.
    events().clear();
    sync();
    // The first run stored true, so a failed request does not just leave the flag alone but sets
    // it to false.
    EXPECT_FALSE(defaults().isVoicemailAvailable.wrappedValue());
    EXPECT_EQ(log().count("NetServiceerror: RestController Error: Code: 500 no box", qvlogging::LogLevel::error), 1);
    std::size_t voicemailEvents = 0;
    for (const auto& event : events().events()) {
        // The second run tracks missing keys too, so only the voicemail event is picked out.
        if (event.rawValue != "voicemailFeatureNotAvailable") continue;
        ++voicemailEvents;
        EXPECT_TRUE(event.metaData.empty());
        EXPECT_EQ(event.flag, framework::EventTrackerFlag::no);
    }
    EXPECT_EQ(voicemailEvents, 1u);
}

TEST_F(ServerSettingsSyncTest, WithoutLoginNothingHappens) {
    // From here on the manager's provider returns null.
    loggedIn_ = false;
    defaults().callCenterAvailable.setWrappedValue(true);
    log().clear();
    // The completion must run even when there is nothing to do, or sync() would fail after 20
    // seconds.
    sync();
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(defaults().callCenterAvailable.wrappedValue());
    // (The settings store's own change signals may log; the run logs nothing.)
    for (const auto& [level, text] : log().lines()) EXPECT_NE(level, qvlogging::LogLevel::error) << text;
    EXPECT_EQ(log().count("makeAlternativAppIconPage"), 0);

    // Captured by reference, which works because get() below waits for the answer while the
    // promise is still in scope.
    std::promise<bool> answer;
    manager_->checkAvailabilityOfVoiceMail([&](bool available) { answer.set_value(available); });
    // Without a login the answer is false and comes with one logged error, whereas the run above
    // ended without any.
    EXPECT_FALSE(answer.get_future().get());
    EXPECT_EQ(log().count("Invalid Server Version", qvlogging::LogLevel::error), 1);
}

}  // namespace
}  // namespace fakepbx
