// The reading rules of the library's records, one table per field kind:
// what a missing key, a value of the field's type and any other value do to
// a field that holds a value; and the two value records with forms of their
// own.

#include <gtest/gtest.h>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/Models.h"
#include "DazErerKit/ReceiveMsgErrorModel.h"
#include "DazErerKit/SendMessageModels.h"

using namespace dazererkit;
using nlohmann::json;

namespace {

struct RuleCase {
    const char* name;
    json given;     // the object filled in
    json expected;  // the field's written value afterwards; null: not written
};

// Fills `start` with each case's object and compares what it writes under `key`.
template <class M>
void checkRule(const M& start, const std::string& key, const std::vector<RuleCase>& cases)
{
    for (const auto& c : cases) {
        M model = start;
        fillWith(model, c.given);
        const json written = jsonDictionary(model);
        const json actual = written.contains(key) ? written[key] : json();
        EXPECT_EQ(actual, c.expected) << key << ": " << c.name;
    }
}

TEST(RecordReadingRules, OptionalScalarsAssignConditionally)
{
    ReceiveMessageModel start;
    start.content = "kept";
    start.msgType = 1;
    start.sec = true;
    checkRule(start, "content",
              {{"absent", json::object(), "kept"}, {"text", {{"content", "new"}}, "new"},
               {"number", {{"content", 5}}, nullptr}, {"null", {{"content", nullptr}}, nullptr}});
    checkRule(start, "msg_type",
              {{"absent", json::object(), 1}, {"integer", {{"msg_type", 2}}, 2}, {"whole float", {{"msg_type", 2.0}}, 2},
               {"fraction", {{"msg_type", 2.5}}, nullptr}, {"text", {{"msg_type", "2"}}, nullptr}});
    checkRule(start, "sec",
              {{"absent", json::object(), true}, {"false", {{"sec", false}}, false}, {"text", {{"sec", "yes"}}, nullptr},
               {"null", {{"sec", nullptr}}, nullptr}});

    // Only the keys present change anything: the others keep their values.
    ReceiveMessageModel merged = start;
    fillWith(merged, json{{"msg_type", 2}});
    EXPECT_EQ(merged.content, "kept");
    EXPECT_EQ(merged.sec, true);
    EXPECT_EQ(merged.msgType, 2);
    // A new record from an object without keys has nothing.
    EXPECT_EQ(jsonDictionary(modelFromDict<ReceiveMessageModel>(json::object())), json::object());
}

TEST(RecordReadingRules, ListsOfTextsAndOfRecords)
{
    RosterDataModel roster;
    roster.subsGroup = std::vector<std::string>{"a"};
    checkRule(roster, "subs_group",
              {{"absent", json::object(), json{"a"}}, {"texts", {{"subs_group", {"b", "c"}}}, json{"b", "c"}},
               {"mixed", {{"subs_group", {"b", 1}}}, nullptr}, {"text", {{"subs_group", "b"}}, nullptr}});

    DeviceListModel devices;
    devices.devices = std::vector<DeviceModel>{DeviceModel{true, std::string("1")}};
    const json one = json::array({{{"dev_add", true}, {"dev_id", "1"}}});
    checkRule(devices, "devices",
              {{"absent", json::object(), one},
               {"objects", {{"devices", json::array({{{"dev_id", "2"}}})}}, json::array({{{"dev_id", "2"}}})},
               {"object and number", {{"devices", json::array({{{"dev_id", "2"}}, 1})}}, one},
               {"text", {{"devices", "none"}}, one}, {"null", {{"devices", nullptr}}, one}});
    // Always written, as an empty array when it holds nothing.
    EXPECT_EQ(jsonDictionary(DeviceListModel{}), json({{"devices", json::array()}}));
}

TEST(RecordReadingRules, PresenceTypesOptionalAndRequired)
{
    OmemoDeviceModel device;
    device.presenceType = PresenceTypeModel::away;
    checkRule(device, "presenceType",
              {{"absent", json::object(), 2}, {"in range", {{"presenceType", 3}}, 3},
               {"past 8", {{"presenceType", 9}}, nullptr}, {"negative", {{"presenceType", -1}}, nullptr},
               {"text", {{"presenceType", "3"}}, 2}, {"null", {{"presenceType", nullptr}}, 2}});

    // Required fields are rewritten on every read: a missing or mistyped
    // value gives the default.
    PresenceDataModel presence;
    presence.address = "a@x";
    presence.stPrType = PresenceTypeModel::away;
    checkRule(presence, "address",
              {{"absent", json::object(), ""}, {"text", {{"address", "b@x"}}, "b@x"}, {"number", {{"address", 1}}, ""}});
    checkRule(presence, "st_pr_type",
              {{"absent", json::object(), 8}, {"in range", {{"st_pr_type", 3}}, 3}, {"past 8", {{"st_pr_type", 9}}, 8},
               {"text", {{"st_pr_type", "3"}}, 8}});
}

TEST(RecordReadingRules, DatesAreReplacedOnEveryRead)
{
    SynchronizeDataModel sync;
    sync.command = "rr";
    sync.time = parseInternetDate("2020-01-01T00:00:00Z");
    checkRule(sync, "time",
              {{"absent", json::object(), nullptr},
               {"utc", {{"time", "2024-03-05T14:07:00Z"}}, "2024-03-05T14:07:00Z"},
               {"offset", {{"time", "2024-03-05T15:07:00+01:00"}}, "2024-03-05T14:07:00Z"},
               {"not a date", {{"time", "yesterday"}}, nullptr}, {"number", {{"time", 5}}, nullptr}});
    checkRule(sync, "command", {{"absent", json::object(), "rr"}});
    const auto read = modelFromDict<SynchronizeDataModel>(json{{"or", "alice@x"}, {"command", "rr"}});
    EXPECT_EQ(read.orField, "alice@x");
    EXPECT_EQ(jsonDictionary(read), json({{"command", "rr"}, {"or", "alice@x"}}));
}

TEST(RecordReadingRules, SendStatusKeepsTheWholeObject)
{
    const json given = {{"address", "bob@x"}, {"msg_id", "m1"}, {"status_code", "0"}, {"msg_type", 1}, {"extra", json::array({1})}};
    auto status = SendMessageStatusModel::fromJsonDict(given);
    EXPECT_EQ(status.address, "bob@x");
    EXPECT_EQ(status.msgId, "m1");
    EXPECT_EQ(status.statusCode, std::nullopt);  // text is no integer
    EXPECT_EQ(status.messageType, 1);
    status.msgId = "changed";
    EXPECT_EQ(status.jsonDictionary, given);  // written back as it came, extra key included
}

TEST(RecordReadingRules, ReceiveErrorNeedsAllSevenKeys)
{
    const json full = {{"address", "a@x"}, {"dev_id", "d"},      {"msg_id", "m"},     {"msg_type", 0},
                       {"sqlErrorCode", 0}, {"status_code", -23}, {"status_msg", "t"}, {"more", true}};
    auto decoded = decodeReceiveMsgErrorFromString(full.dump());
    ASSERT_TRUE(decoded) << decoded.error().description;
    EXPECT_EQ(decoded->statusCODE, -23);
    json written = full;
    written.erase("more");
    EXPECT_EQ(encodeReceiveMsgError(*decoded), written);

    for (const char* key : {"address", "dev_id", "msg_id", "msg_type", "sqlErrorCode", "status_code", "status_msg"}) {
        json missing = full;
        missing.erase(key);
        EXPECT_FALSE(decodeReceiveMsgError(missing)) << key;
        json mistyped = full;
        mistyped[key] = json::array();
        EXPECT_FALSE(decodeReceiveMsgError(mistyped)) << key;
    }
    // From text: no JSON passes on the decoder's error; bytes that are no
    // UTF-8 are the module's coding error.
    const auto empty = decodeReceiveMsgErrorFromString(std::string_view(""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().domain, "DecodingError");
    const auto notUtf8 = decodeReceiveMsgErrorFromString(std::string_view("{\"address\":\"\xC3\x28\"}"));
    ASSERT_FALSE(notUtf8);
    EXPECT_TRUE(isDazErerCodingError(notUtf8.error()));
}

}  // namespace
