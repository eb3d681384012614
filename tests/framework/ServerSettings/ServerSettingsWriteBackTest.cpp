// Writes of server-side settings against the fake PBX: the exact request,
// the local value only after the server accepted, and every failure.

#include <functional>

#include "FakePbx.h"

namespace fakepbx {
namespace {

using framework::CrashSendSetting;
using framework::QVServiceManagerError;
using framework::RosterAckSetting;
using framework::ServerSettingsManager;
using framework::SharedDefaults;
using Completion = ServerSettingsManager::WriteCompletion;

// Builds the body a write is expected to post: one object whose provisionSettings array holds an
// entry per tuple, in the order given. Values are strings even for the Boolean type, so true
// travels as "true" with its type beside it. The array order counts when bodies are compared; the
// order of keys inside an entry does not.
std::string golden(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, value, type] : entries) list.push_back({{"keyName", key}, {"value", value}, {"valueType", type}});
    return nlohmann::json{{"provisionSettings", list}}.dump();
}

// One row of the table behind the parameterized tests. call starts the write, body is what must
// reach the server, and stored tells whether the local settings hold the written value. stored has
// to be false on fresh settings, otherwise a value that was there from the start would pass for a
// successful write.
struct WriteCase {
    std::string name;
    std::function<void(ServerSettingsManager&, Completion)> call;
    std::string body;  // golden JSON
    std::function<bool(SharedDefaults&)> stored;
};

std::vector<WriteCase> writeCases() {
    using M = ServerSettingsManager;
    using D = SharedDefaults;
    // Each row writes something other than the initial local value, which is why
    // DecryptInExtension sends false while the other switches send true. The roster rows set two
    // keys with one call; their second key is the same, so the first alone tells colleagues
    // ("false") from all ("true").
    return {
        {"CrashChoice", [](M& m, Completion c) { m.update(CrashSendSetting::alwaysAsk, c); },
         golden({{"crashReportingSetting", "alwayas_ask", "String"}}),
         [](D& d) { return d.appCenterCrashSetting.wrappedValue() == CrashSendSetting::alwaysAsk; }},
        {"StatusFixed", [](M& m, Completion c) { m.updateStatusFixed(true, c); },
         golden({{"chatStatusFixed", "true", "String"}}), [](D& d) { return d.statusFixed.wrappedValue(); }},
        {"DecryptInExtension", [](M& m, Completion c) { m.updateDecryptMessagesIniOSExtension(false, c); },
         golden({{"decryptMessagesIniOSExtension", "false", "String"}}),
         [](D& d) { return !d.decryptMessagesIniOSExtension.wrappedValue(); }},
        {"Srtp", [](M& m, Completion c) { m.updateEnableSRTP(true, c); }, golden({{"enableSRTP", "true", "String"}}),
         [](D& d) { return d.enableSRTP.wrappedValue(); }},
        {"InProgressIndicator", [](M& m, Completion c) { m.updateExp_showInProgressIndicator(true, c); },
         golden({{"showInProgressMobile", "true", "Boolean"}}),
         [](D& d) { return d.exp_showInProgressIndicator.wrappedValue(); }},
        {"MirrorOnPhone", [](M& m, Completion c) { m.setMirrorOnPhoneToIM(true, c); },
         golden({{"imautoonphone", "true", "Boolean"}}), [](D& d) { return d.mirrorOnPhoneToIM.wrappedValue(); }},
        {"RosterColleagues", [](M& m, Completion c) { m.setRosterAckSetting(RosterAckSetting::colleagues, c); },
         golden({{"imcanseemystatewithoutrequest", "false", "Boolean"},
                 {"imSubscriptionsAllowCustomerWide", "true", "Boolean"}}),
         [](D& d) { return d.rosterAckSetting.wrappedValue() == RosterAckSetting::colleagues; }},
        {"RosterAll", [](M& m, Completion c) { m.setRosterAckSetting(RosterAckSetting::all, c); },
         golden({{"imcanseemystatewithoutrequest", "true", "Boolean"},
                 {"imSubscriptionsAllowCustomerWide", "true", "Boolean"}}),
         [](D& d) { return d.rosterAckSetting.wrappedValue() == RosterAckSetting::all; }},
        {"SevenMessages",
         [](M& m, Completion c) { m.setPEPDEfaultMessages({" a", "b\n", "c", "d", "e ", "f", "g"}, c); },
         golden({{"imPepDefaultMessages", "WyJhIiwiYiIsImMiLCJkIiwiZSJd", "String"}}),
         [](D& d) {
             // Seven texts go in. Each is trimmed, so " a" becomes "a" and "b\n" becomes "b", and
             // the list is cut after the fifth, which drops "f" and "g". The NoMessages row goes
             // the other way: an empty list is filled up to five empty texts, which still differs
             // from a value that was never set.
             return d.imPepDefaultMessages.wrappedValue() == std::vector<std::string>{"a", "b", "c", "d", "e"};
         }},
        {"NoMessages", [](M& m, Completion c) { m.setPEPDEfaultMessages({}, c); },
         golden({{"imPepDefaultMessages", "WyIiLCIiLCIiLCIiLCIiXQ==", "String"}}),
         [](D& d) { return d.imPepDefaultMessages.wrappedValue() == std::vector<std::string>(5); }},
    };
}

// Runs each TEST_P below once per row of writeCases(), so a new setting needs only a new row
// there.
class WriteBackTest : public FakePbxTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteBackTest, SendsTheKeyThenStoresTheValue) {
    const WriteCase& c = GetParam();
    // The server answers with every key it was sent.
    const auto expected = nlohmann::json::parse(c.body);
    // Echoing the sent keys matters for StatusFixed, whose write fails when its key is absent from
    // the answer.
    Entries answer;
    for (const auto& e : expected["provisionSettings"]) answer.emplace_back(e["keyName"], e["value"]);
    route("POST", kSettingsPath, 200, settingsJson(answer));

    // Checked before the write, so that the same predicate turning true afterwards can only come
    // from the write.
    ASSERT_FALSE(c.stored(defaults()));
    const auto result = write(c.call);
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    EXPECT_TRUE(c.stored(defaults()));

    const auto posts = sent();
    // Also holds for the roster rows: both entries travel in a single request. A wrong count stops
    // the test here, before posts[0] is read.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].path, std::string(kBase) + kSettingsPath);
    // Compared as parsed JSON, so whitespace and key order cannot fail the test, while an extra,
    // missing or misspelled entry does.
    EXPECT_EQ(bodyJson(posts[0]), expected);
    EXPECT_EQ(posts[0].header("Authorization"), std::string("Bearer ") + kAccessToken);
}

TEST_P(WriteBackTest, RefusedWriteChangesNothingLocally) {
    const WriteCase& c = GetParam();
    route("POST", kSettingsPath, 500, R"({"detail":"denied"})");
    const auto result = write(c.call);
    ASSERT_FALSE(result.ok());
    // The HTTP failure arrives wrapped as a service error; the status code is still reachable
    // through baseRestError().
    EXPECT_EQ(result.error().kind(), QVServiceManagerError::Case::netServiceError);
    EXPECT_EQ(result.error().baseRestError()->statusCode(), 500);
    EXPECT_FALSE(c.stored(defaults()));
    // The roster write logs nothing; every other logs the display text.
    const int expectedLines = c.name.rfind("Roster", 0) == 0 ? 0 : 1;
    EXPECT_EQ(log().count("error Posting value: Rest: RestController Error: Code: 500 denied", qvlogging::LogLevel::error),
              expectedLines);
}

TEST_P(WriteBackTest, WithoutLoginFailsAtOnceAndSendsNothing) {
    const WriteCase& c = GetParam();
    loggedIn_ = false;
    std::optional<ServerSettingsManager::WriteResult> result;
    // Called on the manager directly instead of through write(), so the optional is filled only if
    // the completion runs before the call returns.
    c.call(*manager_, [&](ServerSettingsManager::WriteResult r) { result = std::move(r); });
    ASSERT_TRUE(result) << "completes before returning";
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().kind(), QVServiceManagerError::Case::noUserData);
    EXPECT_FALSE(c.stored(defaults()));
    EXPECT_TRUE(sent().empty());
}

// GoogleTest puts the row's name into the test name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Writes, WriteBackTest, ::testing::ValuesIn(writeCases()),
                         [](const auto& info) { return info.param.name; });

class WriteBackAnswerTest : public FakePbxTest {};

TEST_F(WriteBackAnswerTest, OnlyTheFixedStatusNeedsItsKeyInTheAnswer) {
    // A 200 answer that does not mention the written key. updateStatusFixed treats it as a failure
    // and leaves the local value alone; updateEnableSRTP accepts the same answer and stores its
    // value.
    route("POST", kSettingsPath, 200, settingsJson({{"somethingElse", "1"}}));
    const auto fixed = write([](ServerSettingsManager& m, Completion c) { m.updateStatusFixed(true, c); });
    ASSERT_FALSE(fixed.ok());
    EXPECT_EQ(fixed.error().kind(), QVServiceManagerError::Case::couldNotSaveSettingsValueToServer);
    EXPECT_FALSE(defaults().statusFixed.wrappedValue());
    // The log names the setting statusFixedOnServer, not by the key chatStatusFixed that goes over
    // the wire.
    EXPECT_EQ(log().count("update settings value for key: statusFixedOnServer", qvlogging::LogLevel::info), 1);

    const auto srtp = write([](ServerSettingsManager& m, Completion c) { m.updateEnableSRTP(true, c); });
    EXPECT_TRUE(srtp.ok());
    EXPECT_TRUE(defaults().enableSRTP.wrappedValue());
}

TEST_F(WriteBackAnswerTest, WriteDoesNotSignalSipSettingsChange) {
    route("POST", kSettingsPath, 200, "[]");
    std::atomic<int> received{0};
    auto subscription = manager_->sipSettingsDidChange().subscribe([&](const auto&) { ++received; });
    EXPECT_TRUE(write([](ServerSettingsManager& m, Completion c) { m.updateEnableSRTP(true, c); }).ok());
    EXPECT_EQ(received, 1);
}

TEST_F(WriteBackAnswerTest, MessagesThatAreNoTextCannotBeSent) {
    const auto result = write([](ServerSettingsManager& m, Completion c) {
        // The byte 0xff cannot occur in UTF-8, so the text cannot be put into JSON. The write has
        // to fail while the request is being built: nothing is sent and the local value stays
        // unset.
        m.setPEPDEfaultMessages({std::string("bad \xff byte")}, c);
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), QVServiceManagerError::Case::underlying);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(defaults().imPepDefaultMessages.wrappedValue());
}

TEST_F(WriteBackAnswerTest, CurrentMessagesAreAlwaysFive) {
    EXPECT_EQ(manager_->currentPepDefaultMessages(), std::vector<std::string>(5));
    // Reading normalizes as well, so a stored list of the wrong length is harmless: " x " is
    // trimmed, the blank second entry keeps its place, and the sixth entry "2" is dropped.
    defaults().imPepDefaultMessages.setWrappedValue(std::vector<std::string>{" x ", "", "y", "z", "1", "2"});
    EXPECT_EQ(manager_->currentPepDefaultMessages(), (std::vector<std::string>{"x", "", "y", "z", "1"}));
}

}  // namespace
}  // namespace fakepbx
