// Structured payloads, message ids and completion actions.
#include <gtest/gtest.h>

#include <cctype>
#include <future>

#include <nlohmann/json.hpp>

#include "EngineFixture.h"
#include "dazerer/Constants.h"
#include "dazerer/interfaceApp/StructuredMessage.h"

namespace {

using namespace std::chrono_literals;
using namespace duzi;

// The comparison is on the exact text, so both the key order and the absence of an empty "s" are
// pinned. Attachment goes under "a" and attributes under "m"; "s" appears as soon as one of them
// is non-empty, and an empty part gets no key. With both empty the result goes straight from "ms"
// to "su".
TEST(StructuredMessageTest, SupplementOnlyWithItsParts)
{
    struct Case {
        const char* attachment;
        const char* attributes;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", R"({"ms":"hi","su":"sub"})"},
        {"", "attr", R"({"ms":"hi","s":{"m":"attr"},"su":"sub"})"},
        {"att", "", R"({"ms":"hi","s":{"a":"att"},"su":"sub"})"},
        {"att", "attr", R"({"ms":"hi","s":{"a":"att","m":"attr"},"su":"sub"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(createStructuredMsg("hi", "sub", c.attachment, c.attributes), c.expected);
    }
}

// The status report reads as the general writer would write it, escapes and
// texts that are not valid UTF-8 included.
TEST(StructuredMessageTest, SendStatusMatchesTheGeneralWriter)
{
    struct Case {
        std::string address;
        std::string msgId;
        int32_t code;
        int32_t type;
    };
    // The rows cover the smallest 32-bit code, empty texts, characters that JSON must escape,
    // valid multi-byte UTF-8 that stays as it is, and broken UTF-8: a lead byte cut off at the end
    // and bytes that can start no sequence.
    const Case cases[] = {
        {"bob@hub", "0f8e-11", 0, 1},
        {"", "", -33, 0},
        {"quote\" back\\ tab\t nl\n \x01 del\x7f", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", INT32_MIN, 15},
        {"cut \xc3", "bad \xff\xfe", 19, 2},
    };
    for (const auto& c : cases) {
        // The report takes the address from text1 and the message id from text3; code and type are
        // passed beside the job.
        CmdQueueInfo_ job;
        job.text1 = c.address;
        job.text3 = c.msgId;
        // nlohmann::json keeps object keys sorted, so the expected order is address, msg_id,
        // msg_type, status_code however this list is written.
        const nlohmann::json general = {
            {"address", c.address}, {"msg_id", c.msgId}, {"msg_type", c.type}, {"status_code", c.code}};
        // An indent of -1 gives compact output and the false leaves non-ASCII text unescaped. The
        // replace handler puts U+FFFD in place of invalid bytes; the default handler would throw
        // on the last row.
        EXPECT_EQ(general.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  createSendStatusJson(job, c.code, c.type))
            << c.address;
    }
}

TEST(StructuredMessageTest, PingAttributesRoundTripEscaped)
{
    // Pins the exact length, so a change in the command's spacing shows here even where the parsed
    // JSON stays the same.
    EXPECT_EQ(std::string(PING_COMMAND).size(), 27u);
    const std::string payload = createStructuredMsg("", "", "", PING_COMMAND);
    // The raw string looks for literal backslashes: the attributes are embedded as an escaped
    // string, not as a nested object.
    EXPECT_NE(payload.find(R"(\"cmd\")"), std::string::npos);
    // Non-empty start values prove that empty "ms" and "su" values are really written to the
    // outputs.
    std::string message = "x";
    std::string subject = "x";
    std::string supplement;
    ASSERT_EQ(parseStructuredMsg(payload, message, subject, supplement), SUCCESS);
    EXPECT_EQ(message, "");
    EXPECT_EQ(subject, "");
    // The attributes are still a JSON string inside the supplement.
    const auto inner = nlohmann::json::parse(supplement).at("m").get<std::string>();
    EXPECT_EQ(inner, PING_COMMAND);
    EXPECT_EQ(nlohmann::json::parse(inner)["cmd"]["command"], "ping");
}

TEST(StructuredMessageTest, MalformedPayloadsAreErrors)
{
    // 200 nested arrays, 400 characters of balanced brackets: well-formed, but deep and without
    // the expected object.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::vector<std::string> bads = {R"({"ms":"hi"})", R"({"su":"s"})", R"({"ms":1,"su":"s"})", R"({"ms":"a","su":null})",
                                  R"(["ms","su"])", "not json", "", deep};
    // Failure must leave message and supplement as they were. The first payload shows why this
    // needs care: its "ms" is valid, yet message may not be assigned before the missing "su" is
    // noticed.
    for (const auto& bad : bads) {
        // Cut to 40 characters so that the deep payload does not flood the failure output.
        SCOPED_TRACE(bad.substr(0, 40));
        std::string message = "keep";
        std::string subject = "keep";
        std::string supplement = "keep";
        EXPECT_EQ(parseStructuredMsg(bad, message, subject, supplement), CORRUPT_DATA);
        EXPECT_EQ(message, "keep");
        EXPECT_EQ(supplement, "keep");
    }
    std::string message;
    std::string subject;
    std::string supplement = "given";
    // Success without an "s" key leaves the supplement alone instead of clearing it, so a caller
    // that reuses the string still sees the earlier value.
    ASSERT_EQ(parseStructuredMsg(R"({"ms":"a","su":"b"})", message, subject, supplement), SUCCESS);
    EXPECT_EQ(supplement, "given");
}

TEST(StructuredMessageTest, PayloadsReadAsTheGeneralReaderReadsThem)
{
    const std::vector<std::string> payloads = {
        createStructuredMsg("hello \"you\"\n\x01", "Re: \xc3\xa9t\xc3\xa9", "", ""),
        R"( {"su":"b","extra":[1,{"x":null}],"ms":"a\/b\u0041"} )",
        R"({"ms":"caf\u00e9","su":""})",
        R"({"ms":"first","ms":"second","su":""})",
        R"({"ms":"a","su":"b","n":2.5})",
        createStructuredMsg("with", "supplement", "{\"a\":1}", ""),
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload);
        const auto expected = nlohmann::json::parse(payload);
        // Declared inside the loop so that the supplement starts empty; a payload without "s"
        // leaves it that way, which is what the last check expects.
        std::string message, subject, supplement;
        ASSERT_EQ(parseStructuredMsg(payload, message, subject, supplement), SUCCESS);
        EXPECT_EQ(message, expected.at("ms").get<std::string>());
        EXPECT_EQ(subject, expected.at("su").get<std::string>());
        // The supplement comes back as the compact text of the "s" object, not as its separate
        // parts.
        EXPECT_EQ(supplement, expected.contains("s") ? expected["s"].dump() : std::string());
    }
}

TEST(StructuredMessageTest, PayloadIsWhatTheJsonWriterWrites)
{
    std::string controls;
    for (int c = 1; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    const std::vector<std::string> texts = {
        "", "hi", "quote \" backslash \\ slash / del \x7f", controls, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
        "cut \xc3", "lone \x80",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Runs each text once as message and once as subject, so both fields must escape and
        // replace alike.
        for (const bool asSubject : {false, true}) {
            const std::string message = asSubject ? "m" : text;
            const std::string subject = asSubject ? text : "s";
            const nlohmann::json expected = {{"ms", message}, {"su", subject}};
            EXPECT_EQ(createStructuredMsg(message, subject, "", ""),
                      expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
}

TEST(StructuredMessageTest, MessageIdsAreUpperCaseAndDistinct)
{
    const std::string a = generateMsgIdTime();
    const std::string b = generateMsgIdTime();
    EXPECT_NE(a, b);
    for (const auto& id : {a, b}) {
        // 36 characters are 32 hex digits and four hyphens, in groups of 8-4-4-4-12. The size is
        // asserted before the loop indexes into the id.
        ASSERT_EQ(id.size(), 36u);
        for (size_t i = 0; i < id.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(id[i], '-');
            } else {
                // The cast matters: the ctype functions are undefined for negative char values.
                // Together the two checks admit 0-9 and A-F.
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])));
                EXPECT_FALSE(std::islower(static_cast<unsigned char>(id[i])));
            }
        }
    }
}

// Adds nothing to the engine fixture; it gives the send action tests a suite name of their own.
class SendActionTest : public enginetest::EngineFixture {};

TEST_F(SendActionTest, EachWaiterWakesOnlyForItsOwnAction)
{
    enginetest::LogCapture log;
    auto engine = makeEngine(false);
    // Clearing comes before the waiter starts, so that only a callback made after this point can
    // release it.
    engine->clearSendAction(ReScanDone);
    // The future is declared after the engine and therefore destroyed first. Its destructor joins
    // the task, so the lambda cannot outlive the engine it refers to, even when an expectation
    // fails.
    auto rescan = std::async(std::launch::async, [&] { return engine->waitForSendAction(ReScanDone, 5s); });
    engine->sendActionCallback(ReKeyDone);
    // The waiter's own limit is 5 s, so a timeout after 100 ms means it is still waiting and the
    // other action did not wake it.
    EXPECT_EQ(rescan.wait_for(100ms), std::future_status::timeout);
    engine->sendActionCallback(4);
    EXPECT_EQ(log.count(" Unknown send action callback code: 4"), 1u);
    engine->sendActionCallback(ReScanDone);
    EXPECT_TRUE(rescan.get());
}

TEST_F(SendActionTest, QueuedCommandMessageCarriesTypeAndAction)
{
    auto engine = makeEngine(true, "alice");
    engine->clearSendAction(ReKeyDone);
    auto devices = std::make_unique<std::list<std::string>>(std::list<std::string>{"11"});
    engine->queueMessageToSingleUserDevices("bob", "ID-1", std::move(devices), "", PING_COMMAND, "", "",
                                            static_cast<uint32_t>(MSG_CMD), false, ReKeyDone);
    // The report may arrive later than the call returns; the assertion also guards the access to
    // element 0 below.
    ASSERT_TRUE(recorder_.waitForReports(1));
    const auto report = recorder_.reports()[0];
    EXPECT_EQ(report.id & 0xFF, MSG_CMD);
    // The low byte of the id carries the message type. The cast to unsigned makes the shift fill
    // with zeros, and the upper 32 bits must be empty.
    EXPECT_EQ(static_cast<uint64_t>(report.id) >> 32, 0u);
    EXPECT_EQ(nlohmann::json::parse(report.json)["msg_id"], "ID-1");
    // The action was cleared before queueing, so success here comes from this message.
    EXPECT_TRUE(engine->waitForSendAction(ReKeyDone, 5s));
}

} // namespace
