// Lists and maps of models, lists of texts, and the library's key table.

#include <gtest/gtest.h>

#include "DazErerKit/DuziJsonTags.h"
#include "DazErerKit/JsonModelCollections.h"
#include "DazErerKit/Models.h"
#include "dazerer/XmppConstants.h"

using namespace dazererkit;
using nlohmann::json;

namespace {

// Copies char by char with no terminator added, so a raw literal can stand in for the data form
// and an empty text gives an empty vector.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::string textOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(JsonCollections, ListsFromDataNeedAnArrayOfObjects)
{
    // One element that is no object fails the whole list: the 2 behind a good record gives an
    // error, not a list of one.
    const auto mixed = modelListFromJsonData<DeviceModel>(bytesOf(R"([{"dev_id":"1"},2])"));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().domain, "JSONInitable");
    EXPECT_EQ(mixed.error().code, 1);
    EXPECT_FALSE(modelListFromJsonData<DeviceModel>(bytesOf(R"({"dev_id":"1"})")));
    // Text that is no JSON fails earlier, in the reader, and carries the reader's domain. The two
    // domains tell broken syntax from a wrong shape.
    EXPECT_EQ(modelListFromJsonData<DeviceModel>(bytesOf("not json")).error().domain, kJsonReaderDomain);
    const auto empty = modelListFromJsonData<DeviceModel>(bytesOf("[]"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    const auto two = modelListFromJsonData<DeviceModel>(bytesOf(R"([{"dev_id":"1"},{"dev_id":"2","dev_add":true}])"));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].devId, "1");
    EXPECT_EQ((*two)[1].devAdd, true);
    // Both sides are parsed before they are compared, so key order does not matter. The unset
    // dev_add of the first record must be missing, as a null there would not be equal.
    EXPECT_EQ(json::parse(textOf(jsonData(*two))), json::parse(R"([{"dev_id":"1"},{"dev_add":true,"dev_id":"2"}])"));
    // An empty list must stay an array: a json value that nothing was added to is null, which
    // differs from json::array().
    EXPECT_EQ(jsonArray(std::vector<DeviceModel>{}), json::array());
}

TEST(JsonCollections, MapsFromDataNeedAnObjectOfObjects)
{
    // The same all-or-nothing rule holds for maps: "a" is a proper record, but the 2 under "b"
    // refuses both.
    const auto mixed = modelMapFromJsonData<DeviceModel>(bytesOf(R"({"a":{"dev_id":"1"},"b":2})"));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().domain, "JSONInitable");
    EXPECT_FALSE(modelMapFromJsonData<DeviceModel>(bytesOf(R"([{"dev_id":"1"}])")));

    const auto one = modelMapFromJsonData<DeviceModel>(bytesOf(R"({"a":{"dev_id":"1"}})"));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->at("a").devId, "1");
    EXPECT_EQ(textOf(jsonData(*one)), R"({"a":{"dev_id":"1"}})");
    EXPECT_EQ(jsonDictionary(std::map<std::string, DeviceModel>{}), json::object());
}

TEST(JsonCollections, TextsAndEmptyRecords)
{
    // The texts keep the order given; sorted output would put "a" first and fail.
    EXPECT_EQ(textOf(jsonData(std::vector<std::string>{"b", "a"})), R"(["b","a"])");
    EXPECT_EQ(jsonString(SendMessageModel{}), "{}");
    const auto fromEmpty = modelFromJsonString<ReceiveMessageModel>("{}");
    ASSERT_TRUE(fromEmpty);
    EXPECT_EQ(jsonDictionary(*fromEmpty), json::object());
}

TEST(JsonCollections, KeyTableMatchesTheLibrary)
{
    // The texts this side names without the library's constants.
    const std::vector<std::pair<std::string_view, std::string_view>> own = {
        {DuziJsonTags::MESSAGE_TYPE, "msg_type"},        {DuziJsonTags::DEVICE_ID_ALT, "deviceId"},
        {DuziJsonTags::DEVICE_ID, "dev_id"},             {DuziJsonTags::DEVICE_NAME, "deviceName"},
        {DuziJsonTags::DEVICE_CREATION, "creationTime"}, {DuziJsonTags::DEVICE_HW_ID, "hwIdentifier"},
        {DuziJsonTags::STATUS_CODE, "status_code"},      {DuziJsonTags::STATUS_MSG, "status_msg"},
        {DuziJsonTags::SQL_CODE, "sqlErrorCode"},        {DuziJsonTags::HEALTH_CODE, "code"},
        {DuziJsonTags::HEALTH_SUB_CODE, "sub_code"},     {DuziJsonTags::HEALTH_REASON, "reason"},
        {DuziJsonTags::HEALTH_ERROR, "error"},           {DuziJsonTags::HEALTH_TYPE, "type"},
        {DuziJsonTags::FILE_TYPE, "fileType"},           {DuziJsonTags::URI_REMOTE, "baseUriRemote"},
        {DuziJsonTags::URI_LOCAL, "baseUriLocal"},       {DuziJsonTags::ADDRESS_FULL_CC, "address_full_cc"},
    };
    // string_view compares characters, not addresses, so a tag passes when its text matches the
    // literal.
    for (const auto& [tag, text] : own) EXPECT_EQ(tag, text);
    EXPECT_EQ(DuziJsonTags::XMPP_FUNCTION_FAILURE, duzi::XMPP_FUNCTION_FAILURE);
    // The keys the models read are the table's.
    const auto status = modelFromDict<HealthStatusModel>(json{{std::string(DuziJsonTags::HEALTH_CODE), -815}});
    // The -815 comes back only if the model looks up the same key text that the table holds.
    EXPECT_EQ(status.code, -815);
}

}  // namespace
