// The call provider's small records: end reasons from a SIP call's end,
// the provider error's texts, and the VoIP push record's JSON form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CallControlFakes.h"
#include "ServiceTestSupport.h"
#include "app/CallProviderDelegate/CallProviderError.h"
#include "app/Models/Anruf/ServerCallPushDictionary.h"

namespace {

using app::CXCallEndedReason;

// Checks three separate conversions: an ended call into a CallKit end reason, a provider error
// into its text, and push JSON into a record and back. The tests share no state. The end reason
// test drives calls to their end through EngineRecords, passes each to callKitEndReason and also
// watches what is logged. The push test decodes a table of good and bad payloads, then edits one
// decoded record and encodes it again.
TEST(CallProviderRecordsTest, EndReasonsFollowTransferElsewhereAndStatus) {
    auto logger = qvlogging::Logger::create("end-reason-test");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    apptest::EngineRecords records;
    struct Row {
        int status;
        CXCallEndedReason reason;
    };
    // Statuses are matched one by one, not by range: 600 and 603 are unanswered, while 602 and 606
    // beside them are failures. Status 0 is a failure too.
    for (const auto& row : std::vector<Row>{{200, CXCallEndedReason::remoteEnded},
                                            {408, CXCallEndedReason::unanswered},
                                            {600, CXCallEndedReason::unanswered},
                                            {603, CXCallEndedReason::unanswered},
                                            {486, CXCallEndedReason::declinedElsewhere},
                                            {487, CXCallEndedReason::remoteEnded},
                                            {701, CXCallEndedReason::remoteEnded},
                                            {0, CXCallEndedReason::failed},
                                            {404, CXCallEndedReason::failed},
                                            {602, CXCallEndedReason::failed},
                                            {606, CXCallEndedReason::failed}}) {
        auto call = records.make(1, true);
        records.apply(*call, apptest::EngineRecords::kEnd, row.status, 0);
        EXPECT_EQ(app::callKitEndReason(*call, *logger), row.reason) << row.status;
    }
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, " call status 602"));

    // The table maps 486 to declinedElsewhere; on a transferred call the same status has to give
    // remoteEnded.
    auto transferred = records.make(2, false);
    records.apply(*transferred, apptest::EngineRecords::kEnd, 486, 3);
    transferred->setWasTransfered(true);
    // Counted after the call has been ended and flagged, so lines logged by those steps do not
    // matter.
    const auto before = capture->lines().size();
    EXPECT_EQ(app::callKitEndReason(*transferred, *logger), CXCallEndedReason::remoteEnded);
    EXPECT_EQ(capture->lines().size(), before);  // nothing logged

    auto elsewhere = records.make(3, true);
    records.apply(*elsewhere, apptest::EngineRecords::kEnd, 486, 0);
    // The Reason header with cause 200 outranks the 486 status, which by itself means
    // declinedElsewhere. Merging it after the end is early enough, as the reason is worked out
    // only when asked for.
    elsewhere->mergeCallStateHeaders({{"Reason", "SIP;cause=200;text=\"Call completed elsewhere\""}});
    EXPECT_EQ(app::callKitEndReason(*elsewhere, *logger), CXCallEndedReason::answeredElsewhere);

    EXPECT_EQ(app::description(CXCallEndedReason::declinedElsewhere), "declinedElsewhere");
    // A value outside the enum still gets a text, with its number in it.
    EXPECT_EQ(app::description(static_cast<CXCallEndedReason>(9)), "@Unknown 9");
}

TEST(CallProviderRecordsTest, ProviderErrorTexts) {
    EXPECT_EQ(app::CallProviderError::timeout().errorDescription(), "Timeout");
    EXPECT_EQ(app::CallProviderError::couldNotActivateAudio().errorDescription(), "Could not Activate Audio");
    EXPECT_EQ(app::CallProviderError::underlying(sip::AnyError::foreign("")).errorDescription(), "Underyling:\n ");
    const auto sipError = sip::SIPError::pjError(171140);
    // The expected text uses the error's own description, so the wording for the PJSIP code is not
    // fixed here.
    EXPECT_EQ(app::CallProviderError::sip(sipError).errorDescription(), "SIPError:\n " + sipError.localizedDescription());
}

TEST(CallProviderRecordsTest, PushPayloadJsonTable) {
    struct Row {
        const char* json;
        bool decodes;
        // Compared only for rows that decode; in the failing rows it is just a filler.
        std::optional<std::pair<std::string, std::string>> callbackInfo;
    };
    // A missing or null xvlcallid fails, and so does a callernum that is a number instead of a
    // string. The callback and callername may be missing or null, but a callback of the wrong
    // type, such as 7, fails the whole record instead of being dropped. Malformed JSON and a
    // non-object give a failed result, not an exception.
    const std::vector<Row> rows{
        {R"({"callername":"Anna","callernum":"201","sipaccount":"a","xvlcallid":"42","callback":"https://pbx/cb"})", true,
         std::make_pair(std::string("https://pbx/cb"), std::string("42"))},
        {R"({"callernum":"201","sipaccount":"a","xvlcallid":"42"})", true, std::nullopt},
        {R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":null,"callername":null})", true, std::nullopt},
        {R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":""})", true,
         std::make_pair(std::string(), std::string("42"))},
        {R"({"callernum":"201","sipaccount":"a"})", false, std::nullopt},
        {R"({"callernum":201,"sipaccount":"a","xvlcallid":"42"})", false, std::nullopt},
        {R"({"callernum":"201","sipaccount":"a","xvlcallid":null})", false, std::nullopt},
        {R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":7})", false, std::nullopt},
        {R"(["not an object"])", false, std::nullopt},
        {R"({"callernum":)", false, std::nullopt},
    };
    for (const auto& row : rows) {
        auto decoded = app::ServerCallPushDictionary::decode(row.json);
        // A mismatch here ends the whole test, including the encoding checks below; a wrong
        // callbackInfo only marks its row and lets the loop go on.
        ASSERT_EQ(decoded.ok(), row.decodes) << row.json;
        if (decoded.ok()) {
            EXPECT_EQ(decoded.value().callbackInfo(), row.callbackInfo) << row.json;
        }
    }

    auto record = app::ServerCallPushDictionary::decode(
        R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","extra":{"x":1}})");
    ASSERT_TRUE(record.ok());
    EXPECT_FALSE(record.value().callername);
    // Unknown keys such as extra are lost on the way through, and unset optional fields are left
    // out, not written as null. The comparison is with the exact text, so key order counts.
    EXPECT_EQ(record.value().encode(), R"({"callernum":"201","sipaccount":"a","xvlcallid":"42"})");
    record.value().callername = "Anna";
    record.value().callback = "https://pbx/cb";
    // The three required keys plus the two just set make five; parsing first makes the check
    // independent of key order.
    EXPECT_EQ(nlohmann::json::parse(record.value().encode()).size(), 5u);
}

}  // namespace
