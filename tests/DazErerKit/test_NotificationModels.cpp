// Notification, command and synchronisation models: nested models replaced
// rather than filled, the date rules, initial values, and the date of a
// received message read from its time-based id.

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "DazErerKit/Models.h"
#include "dazerer/Uuid.h"

using namespace dazererkit;
using nlohmann::json;
using std::chrono::seconds;

namespace {

// A default-constructed model writes just the fields that have a value of their own, so an
// optional field left unset gives no key at all, not a null. The last four checks cover the models
// that write something even when nothing was set.
TEST(NotificationModels, NewModelsWriteEmptyObjects)
{
    EXPECT_EQ(jsonDictionary(ChatLibNotificationModel{}), json::object());
    EXPECT_EQ(jsonDictionary(CommandDataModel{}), json::object());
    EXPECT_EQ(jsonDictionary(CommandOrSyncModel{}), json::object());
    EXPECT_EQ(jsonDictionary(SynchronizeDataModel{}), json::object());
    EXPECT_EQ(jsonDictionary(ReceiveMessageModel{}), json::object());
    EXPECT_EQ(jsonDictionary(DeviceModel{}), json::object());
    EXPECT_EQ(jsonDictionary(RosterDataModel{}), json::object());
    EXPECT_EQ(jsonDictionary(RosterSubscriptionRequestModel{}), json::object());
    // The list models write their array even when it is empty, so a reader finds the key in either
    // case.
    EXPECT_EQ(jsonDictionary(RosterDataListModel{}), json::parse(R"({"roster_data":[]})"));
    EXPECT_EQ(jsonDictionary(DeviceListModel{}), json::parse(R"({"devices":[]})"));
    // The code has a default, 800, and is therefore written without being set; the replacement
    // test below relies on the same default to recognise a fresh record.
    EXPECT_EQ(jsonDictionary(HealthStatusModel{}), json::parse(R"({"code":800})"));
    EXPECT_EQ(jsonDictionary(PresenceDataModel{}),
              json::parse(R"({"address":"","address_full":"","st_pr_type":8,"status":""})"));
}

TEST(NotificationModels, NotificationFillsOnlyThePresentRecords)
{
    const auto presence = modelFromJsonString<ChatLibNotificationModel>(
        R"({"st_pres":{"address":"a@x","address_full":"a@x/phone","st_pr_type":2,"status":"busy","st_pr_node":"n"}})");
    ASSERT_TRUE(presence);
    ASSERT_TRUE(presence->stPres);
    EXPECT_EQ(presence->stPres->stPrType, PresenceTypeModel::away);
    EXPECT_EQ(presence->stPres->addressFull, "a@x/phone");
    EXPECT_FALSE(presence->stDL || presence->stHealth || presence->stRL || presence->stSR);

    // Mixed good and bad values in one notification: the number 0 reads as false for dev_add,
    // while a plain text where subs_group needs a list leaves that field empty without spoiling
    // the rest of its record.
    const auto several = modelFromJsonString<ChatLibNotificationModel>(R"({
        "st_d_l":{"address":"b@x","devices":[{"dev_id":"12","dev_add":true},{"dev_id":"13","dev_add":0}]},
        "st_r_l":{"roster_data":[{"address":"c@x","subs_group":["work"],"subs_type":3}]},
        "st_s_r":{"address":"d@x","subs_msg":"hi","subs_group":"notalist"},
        "st_health":{"code":-801,"reason":"gone","sub_code":4}})");
    ASSERT_TRUE(several);
    ASSERT_EQ(several->stDL->devices->size(), 2u);
    EXPECT_EQ((*several->stDL->devices)[1].devAdd, false);
    EXPECT_EQ((*several->stRL->rosterData)[0].subsGroup, std::vector<std::string>{"work"});
    EXPECT_EQ(several->stSR->subsGroup, std::nullopt);
    EXPECT_EQ(several->stHealth->code, -801);
    EXPECT_EQ(several->stHealth->reason, "gone");
}

TEST(NotificationModels, NestedModelsAreReplacedNotFilled)
{
    ChatLibNotificationModel model{};
    fillWith(model, json::parse(R"({"st_health":{"code":-802,"reason":"old","type":"t"}})"));
    const auto before = model.stHealth;
    // The same model goes through all three inputs. A null, a text and a missing key each leave
    // the existing record in place, so a nested record can't be cleared through JSON.
    for (const char* kept : {R"({"st_health":null})", R"({"st_health":"text"})", R"({})"}) {
        fillWith(model, json::parse(kept));
        EXPECT_EQ(model.stHealth, before) << kept;
    }
    // Only the error is given here. Had the old record been filled, reason would still be "old"
    // and code -802; instead reason is empty and code is back at its default of 800.
    fillWith(model, json::parse(R"({"st_health":{"error":"e"}})"));
    ASSERT_NE(model.stHealth, before);
    EXPECT_EQ(model.stHealth->error, "e");
    EXPECT_EQ(model.stHealth->reason, std::nullopt);
    EXPECT_EQ(model.stHealth->code, 800) << "a new record, not the old one filled";

    // Three ways to lose a value in one read: type 9 lies past the last valid number and becomes
    // invalid, status 4 is no text and becomes empty, and the missing address is emptied too
    // although it held "a".
    PresenceDataModel presence{"a", "a/b", PresenceTypeModel::dnd, "s"};
    fillWith(presence, json::parse(R"({"st_pr_type":9,"status":4})"));
    EXPECT_EQ(presence.stPrType, PresenceTypeModel::invalid);
    EXPECT_EQ(presence.address, "") << "required fields are rewritten on every read";
    EXPECT_EQ(presence.status, "");
}

TEST(NotificationModels, CommandTimeRoundTripAndAbsence)
{
    // A whole second, because the written form carries no fraction; this is what lets the value
    // come back equal after the round trip.
    const Date when{seconds{1709647620}};  // 2024-03-05T14:07:00Z
    CommandDataModel command{"rr", when};
    const json written = jsonDictionary(command);
    EXPECT_EQ(written.at("time"), "2024-03-05T14:07:00Z");
    EXPECT_EQ(modelFromDict<CommandDataModel>(written).time, when);

    // One input with the two values expected after it is read into a model that already holds a
    // command and a time.
    struct Case {
        const char* input;
        std::optional<std::string> command;
        std::optional<Date> time;
    };
    // The fields follow different rules: a missing command keeps "rr" and a mistyped one is
    // cleared, while time is cleared by anything but a valid date text. Fractions of a second, 30
    // February and a bare number are refused. Offsets are converted to UTC: 16:07 at +02:00 and
    // 13:37 at -00:30 are both 14:07.
    const Case cases[] = {
        {R"({"command":"dr"})", "dr", std::nullopt},  // "time" missing: absent
        {R"({"time":1709647620})", "rr", std::nullopt},
        {R"({"time":"yesterday"})", "rr", std::nullopt},
        {R"({"time":"2024-03-05T14:07:00.5Z"})", "rr", std::nullopt},
        {R"({"time":"2024-02-30T14:07:00Z"})", "rr", std::nullopt},
        {R"({"time":"2024-03-05T16:07:00+02:00"})", "rr", when},
        {R"({"time":"2024-03-05T13:37:00-00:30"})", "rr", when},
        {R"({"command":7,"time":"2024-03-05T14:07:00Z"})", std::nullopt, when},
    };
    for (const auto& c : cases) {
        // Both fields start with a value, so a field that was cleared can be told from one that
        // was not touched. Second 5 matches no expected time and would show up as a leftover.
        CommandDataModel model{"rr", Date{seconds{5}}};
        fillWith(model, json::parse(c.input));
        EXPECT_EQ(model.command, c.command) << c.input;
        EXPECT_EQ(model.time, c.time) << c.input;
    }

    SynchronizeDataModel sync{"om", "info", "peer@x", when};
    const auto back = modelFromDict<SynchronizeDataModel>(jsonDictionary(sync));
    EXPECT_EQ(jsonDictionary(back), json::parse(R"({"command":"om","info":"info","or":"peer@x","time":"2024-03-05T14:07:00Z"})"));
}

TEST(NotificationModels, CommandOrSyncHoldsWhatIsAnObject)
{
    const auto command = modelFromJsonString<CommandOrSyncModel>(R"({"cmd":{"command":"rr","time":"2024-03-05T14:07:00Z"}})");
    ASSERT_TRUE(command);
    ASSERT_TRUE(command->cmd);
    EXPECT_EQ(command->cmd->command, "rr");
    EXPECT_FALSE(command->sync);
    // A text under "cmd" does not make the read fail: the outer model is still returned, with both
    // of its members empty.
    const auto flat = modelFromJsonString<CommandOrSyncModel>(R"({"cmd":"rr"})");
    EXPECT_FALSE(flat->cmd || flat->sync);

    CommandOrSyncModel out{};
    out.sync = std::make_shared<SynchronizeDataModel>(SynchronizeDataModel{"dm", std::nullopt, "p@x", std::nullopt});
    // Comparing the text rather than parsed JSON also pins the key order and shows that the unset
    // info and time are left out.
    EXPECT_EQ(jsonString(out), R"({"sync":{"command":"dm","or":"p@x"}})");
}

// Builds the text of a version 1 UUID for a given second. Such ids count 100-nanosecond ticks from
// 15 October 1582, hence the factor of ten million and the added shift from 1970. The extra 1234
// ticks are 123.4 microseconds, which the date read back must drop. The tick count is split low 32
// bits first, then the middle 16, then the top 12 joined with the version digit 1.
std::string versionOneIdAt(int64_t secondsSince1970)
{
    const uint64_t t = static_cast<uint64_t>(secondsSince1970) * 10000000ULL + 122192928000000000ULL + 1234;
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-9F3A-0123456789AB", static_cast<unsigned>(t & 0xFFFFFFFF),
                  static_cast<unsigned>((t >> 32) & 0xFFFF), static_cast<unsigned>(((t >> 48) & 0x0FFF) | 0x1000));
    return text;
}

TEST(NotificationModels, ReceivedMessageDateFromItsId)
{
    ReceiveMessageModel message{};
    EXPECT_EQ(message.date(), std::nullopt);
    message.msgId = versionOneIdAt(1709647620);
    EXPECT_EQ(message.date(), Date{seconds{1709647620}});
    // The third text is one digit short in its last group. The message held a good id just before,
    // so an empty result also shows that the date follows the current id and is not remembered.
    for (const char* bad : {"", "not-a-uuid", "12345678-1234-1234-1234-12345678901", "{msg}"}) {
        message.msgId = bad;
        EXPECT_EQ(message.date(), std::nullopt) << bad;
    }

    duzi::uuid_t now;
    // Both bounds are cut to whole seconds because date() returns whole seconds. Uncut, an id made
    // at 10.8 s after a start at 10.7 s would read as 10 and seem to lie before it.
    const auto before = std::chrono::floor<seconds>(std::chrono::system_clock::now());
    duzi::uuid_generate_time(now);
    // A UUID text has 36 characters, and uuid_unparse adds the terminating zero.
    char text[37];
    duzi::uuid_unparse(now, text);
    message.msgId = text;
    const auto after = std::chrono::floor<seconds>(std::chrono::system_clock::now());
    ASSERT_TRUE(message.date());
    EXPECT_GE(*message.date(), before);
    EXPECT_LE(*message.date(), after);

    // The number under "xmpp_id" is dropped on reading and so is missing when the record is
    // written again; the other four keys come back unchanged.
    const auto read = modelFromJsonString<ReceiveMessageModel>(
        R"({"msg_id":"x","msg_type":1,"sec":true,"address_full_cc":"me@x/2","xmpp_id":5})");
    EXPECT_EQ(read->addressCcFull, "me@x/2");
    EXPECT_EQ(read->xmppId, std::nullopt);
    EXPECT_EQ(jsonDictionary(*read), json::parse(R"({"msg_id":"x","msg_type":1,"sec":true,"address_full_cc":"me@x/2"})"));
}

} // namespace
