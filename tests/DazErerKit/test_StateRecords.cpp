// The presence, roster, device and health records: their defaults and
// reading rules, and the values derived from them (device of a presence,
// health code, subscription kinds).

#include <gtest/gtest.h>

#include "DazErerKit/Models.h"

using namespace dazererkit;
using nlohmann::json;

namespace {

TEST(StateRecords, PresenceIsRewrittenOnEveryRead)
{
    struct Case {
        const char* json;
        PresenceTypeModel type;
    };
    for (const Case& c : {Case{R"({"address":"a@x"})", PresenceTypeModel::invalid},
                          Case{R"({"st_pr_type":9})", PresenceTypeModel::invalid},
                          Case{R"({"st_pr_type":-1})", PresenceTypeModel::invalid},
                          Case{R"({"st_pr_type":"2"})", PresenceTypeModel::invalid},
                          Case{R"({"st_pr_type":2})", PresenceTypeModel::away}}) {
        EXPECT_EQ(modelFromDict<PresenceDataModel>(json::parse(c.json)).stPrType, c.type) << c.json;
    }
    PresenceDataModel presence{"a@x", "a@x/desk", PresenceTypeModel::dnd, "busy"};
    fillWith(presence, json::object());
    EXPECT_EQ(jsonDictionary(presence), json::parse(R"({"address":"","address_full":"","st_pr_type":8,"status":""})"));
}

TEST(StateRecords, DeviceOfAPresence)
{
    struct Case {
        const char* full;
        std::optional<std::string> device;
    };
    for (const Case& c : {Case{"a@x/desk", "desk"}, Case{"a/b/", "b"}, Case{"a@x/b/", "b"}, Case{"a@x/", "a@x"}, Case{"a@x", "a@x"},
                          Case{"a@x/r1/r2", "r2"}, Case{"/", std::nullopt}, Case{"", std::nullopt},
                          Case{"//", std::nullopt}}) {
        PresenceDataModel presence{"a@x", c.full, PresenceTypeModel::available, ""};
        EXPECT_EQ(presence.deviceID(), c.device) << c.full;
    }
}

TEST(StateRecords, HealthCodeDefaultsTo800AndMapsToItsCase)
{
    HealthStatusModel health = modelFromDict<HealthStatusModel>(json::parse(R"({"code":-801,"type":"t"})"));
    EXPECT_EQ(health.code, -801);
    EXPECT_EQ(health.healthCode(), HealthCode::xmppDisconnected);
    fillWith(health, json::parse(R"({"code":"-802"})"));
    EXPECT_EQ(health.code, 800);
    EXPECT_EQ(health.type, "t");
    EXPECT_EQ(health.healthCode(), HealthCode::unknown);
    EXPECT_EQ(jsonDictionary(health), json::parse(R"({"code":800,"type":"t"})"));

    EXPECT_EQ(healthCodeFromRaw(-818), std::nullopt);
    EXPECT_EQ(healthCodeFromRaw(-799), std::nullopt);
    EXPECT_EQ(healthCodeFromRaw(-800), HealthCode::unknown);
    EXPECT_EQ(healthCodeFromRaw(-817), HealthCode::xmppAuthFailed);
    // A code past 32 bits is no case, not the case of its low bits.
    EXPECT_EQ(healthCodeFromRaw(int64_t{4294966495}), std::nullopt);
    health.code = -818;
    EXPECT_EQ(health.healthCode(), HealthCode::unknown);
    EXPECT_EQ(description(health.healthCode()), "Unknown HealthCode");
    EXPECT_EQ(description(HealthCode::xmppHeartBeat), "XMPP client -> server heartbeat problem");
}

TEST(StateRecords, DeviceAndRosterLists)
{
    DeviceListModel list = modelFromDict<DeviceListModel>(
        json::parse(R"({"address":"a@x","devices":[{"dev_id":"7","dev_add":true},{}]})"));
    ASSERT_EQ(list.devices->size(), 2u);
    EXPECT_EQ((*list.devices)[0].devId, "7");
    EXPECT_FALSE((*list.devices)[1].devId || (*list.devices)[1].devAdd);
    fillWith(list, json::parse(R"({"devices":[{"dev_id":"8"},"text"]})"));
    EXPECT_EQ(list.devices->size(), 2u);  // kept
    EXPECT_EQ(list.address, "a@x");

    RosterDataListModel roster = modelFromDict<RosterDataListModel>(json::parse(
        R"({"roster_data":[{"address":"b@x","subs_group":["w",3],"subs_res":["r"],"subs_type":8,"name":"B"}]})"));
    ASSERT_EQ(roster.rosterData->size(), 1u);
    const RosterDataModel& entry = (*roster.rosterData)[0];
    EXPECT_EQ(entry.subsGroup, std::nullopt);  // mixed list cleared
    EXPECT_EQ(entry.subsRes, std::vector<std::string>{"r"});
    EXPECT_EQ(entry.name, "B");
    EXPECT_EQ(jsonDictionary(RosterDataListModel{}), json::parse(R"({"roster_data":[]})"));

    RosterDataModel grouped{"c@x", std::nullopt, std::nullopt, std::vector<std::string>{"g"}, std::nullopt, 1};
    fillWith(grouped, json::parse(R"({"subs_group":["g",true]})"));
    EXPECT_EQ(grouped.subsGroup, std::nullopt);
}

TEST(StateRecords, OmemoDeviceKeepsItsOwnKeysAndPresenceRule)
{
    OmemoDeviceModel device = modelFromDict<OmemoDeviceModel>(
        json::parse(R"({"capNode":"n","capVer":"v","deviceID":"42","hasOmemo":true,"presenceType":3})"));
    EXPECT_EQ(device.presenceType, PresenceTypeModel::dnd);
    EXPECT_EQ(jsonDictionary(device),
              json::parse(R"({"capNode":"n","capVer":"v","deviceID":"42","hasOmemo":true,"presenceType":3})"));
    fillWith(device, json::parse(R"({"presenceType":"away"})"));
    EXPECT_EQ(device.presenceType, PresenceTypeModel::dnd);  // text keeps it
    fillWith(device, json::parse(R"({"presenceType":null})"));
    EXPECT_EQ(device.presenceType, PresenceTypeModel::dnd);
    fillWith(device, json::parse(R"({"presenceType":0})"));
    EXPECT_EQ(device.presenceType, PresenceTypeModel::available);
    fillWith(device, json::parse(R"({"presenceType":12})"));
    EXPECT_EQ(device.presenceType, std::nullopt);  // out-of-range integer clears it
    EXPECT_EQ(jsonDictionary(device).count("presenceType"), 0u);
    EXPECT_EQ(jsonDictionary(OmemoDeviceModel{}), json::object());
}

TEST(StateRecords, SubscriptionKindsOfEveryStateNumber)
{
    struct Case {
        std::optional<int64_t> number;
        const char* desc;
    };
    for (const Case& c : {Case{0, ""},
                          Case{1, "outgoingRequest"},
                          Case{2, "incomingRequest"},
                          Case{3, "outgoingRequest, incomingRequest"},
                          Case{4, "outgoingSubscribed"},
                          Case{5, "outgoingSubscribed, incomingRequest"},
                          Case{6, "incomingSubscribed"},
                          Case{7, "outgoingRequest, incomingSubscribed"},
                          Case{8, "outgoingSubscribed, incomingSubscribed"},
                          Case{9, "illegal"},
                          Case{-1, "illegal"},
                          Case{std::nullopt, "illegal"}}) {
        RosterDataModel entry;
        entry.subsType = c.number;
        EXPECT_EQ(desc(entry.subscriptionType()), c.desc) << c.number.value_or(-99);
    }
    RosterDataModel both;
    both.subsType = 8;
    EXPECT_EQ(both.subscriptionType(),
              (std::vector{RosterDataModel::SubscriptionType::outgoingSubscribed,
                           RosterDataModel::SubscriptionType::incomingSubscribed}));
}

TEST(StateRecords, SendDescriptorLeavesAbsentFieldsOut)
{
    EXPECT_EQ(jsonString(SendMessageModel{"b@x", "hi", std::nullopt, false}),
              R"({"address":"b@x","content":"hi","sec":false})");
}

}  // namespace
