/*
 * Checks the texts shown for REST and service errors, and how one kind is wrapped in the other.
 * The tests build an error, optionally pass it through QVServiceManagerError::from, and compare
 * the resulting text, kind and reachable REST error. Each layer puts its own prefix before the
 * text of the error it holds, so a wrapped noData reads "Rest: RestController Error: No Data".
 * Most texts are compared whole, because prefixes differ in spelling from case to case; where a
 * failure has no message of its own, the tests only require that its name appears.
 */
#include <gtest/gtest.h>

#include "framework/ServerSettings/QVServiceManagerError.h"
#include "framework/ServerSettings/RestErrorText.h"

namespace {

using framework::ForeignError;
using framework::localizedDescription;
using framework::QVServiceManagerError;
using framework::VelistoMessageHandlerError;
using velisto::BaseRestControllerError;

// The dictionary's values are raw JSON fragments, not plain texts: "\"Not here\"" is a JSON string
// and "42" a number. The difference decides whether a detail can be shown.
BaseRestControllerError http(int code, std::optional<std::map<std::string, std::string>> dictionary,
                             std::optional<std::string> string, std::optional<std::string> data = std::nullopt) {
    return BaseRestControllerError::http({code, std::move(dictionary), std::move(string), std::move(data)});
}

TEST(RestErrorText, HttpShowsTextDetailElseStringNeverData) {
    struct Row {
        const char* name;
        BaseRestControllerError error;
        std::string expected;
    };
    // The text is "Code: " with the status, then the detail if it is a JSON string (shown without
    // its quotes), else the string. In the third row the detail 42 is a number, so "fallback" is
    // used. With neither, the text ends in the blank after the code, as in "Code: 404 ". The raw
    // data is left out even when nothing else is available.
    const std::vector<Row> rows = {
        {"detail text wins over string", http(404, {{{"detail", "\"Not here\""}}}, "body text"),
         "RestController Error: Code: 404 Not here"},
        {"empty dictionary, no string", http(404, std::map<std::string, std::string>{}, std::nullopt),
         "RestController Error: Code: 404 "},
        {"numeric detail falls back to string", http(500, {{{"detail", "42"}}}, "fallback"),
         "RestController Error: Code: 500 fallback"},
        {"no detail key", http(400, {{{"title", "\"Bad\""}}}, "raw"), "RestController Error: Code: 400 raw"},
        {"data never shown", http(401, std::nullopt, std::nullopt, "secret-body"),
         "RestController Error: Code: 401 "},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(localizedDescription(row.error), row.expected) << row.name;
        // Both functions must give the same text, so callers may use either.
        EXPECT_EQ(framework::errorDescription(row.error), row.expected) << row.name;
    }
}

TEST(RestErrorText, PlainCasesUseTheirOwnPrefix) {
    const std::vector<std::pair<BaseRestControllerError, std::string>> rows = {
        {BaseRestControllerError::unknown(), "Unknown Rest Controller error"},
        {BaseRestControllerError::noData(), "RestController Error: No Data"},
        {BaseRestControllerError::invalidFormat(), "Restcontroller: invalidFormat"},
        {BaseRestControllerError::malformedURL(), "RestController Error: malformed URL"},
        {BaseRestControllerError::noRefreshToken(), "RestController Error: no Refresh Token"},
        {BaseRestControllerError::missingBasePath(), "Restcontroller: missingBasePath"},
        {BaseRestControllerError::refreshTokenExpired(), "RestController: refreshTokenExpired"},
    };
    // Whole strings are compared, since no common prefix can be assumed: "Restcontroller: ",
    // "RestController: " and "RestController Error: " all occur.
    for (const auto& [error, text] : rows) EXPECT_EQ(localizedDescription(error), text);
}

TEST(RestErrorText, NestedErrorsChainPrefixesAndHideCredentials) {
    // Its own text is "RestController Error: Code: 401 expired"; the cases below put their prefix
    // before exactly that.
    const auto inner = http(401, {{{"detail", "\"expired\""}}}, std::nullopt);
    EXPECT_EQ(localizedDescription(BaseRestControllerError::refreshTokenRejected(inner)),
              "RestController: refreshTokenRejected RestController Error: Code: 401 expired");

    // The first argument is carried in the error but must stay out of its text, both directly and
    // after wrapping into a service error, since these texts get logged.
    const auto invalid = BaseRestControllerError::invalid("alice.secretname", inner);
    const auto text = localizedDescription(invalid);
    EXPECT_EQ(text, "RestController: InvalidPasswordCredentials: RestController Error: Code: 401 expired");
    EXPECT_EQ(text.find("alice.secretname"), std::string::npos);

    const auto wrapped = QVServiceManagerError::from(invalid).localizedDescription();
    EXPECT_EQ(wrapped.find("alice.secretname"), std::string::npos);

    // Only the message is shown; the domain and the code 7 are left out as long as there is a
    // message.
    EXPECT_EQ(localizedDescription(BaseRestControllerError::underlying(
                  {velisto::UnderlyingError::Domain::transport, 7, "Couldn't connect to server"})),
              "RestController Error: Underlying Couldn't connect to server");
    // Without a message the failure is still named, not left blank.
    const auto bare = localizedDescription(
        BaseRestControllerError::underlying({velisto::UnderlyingError::Domain::coding, 0, ""}));
    // With an empty message the domain's name has to stand in. The rest of the wording is left
    // open, hence a search instead of a full comparison.
    EXPECT_NE(bare.find("coding"), std::string::npos) << bare;
}

TEST(ServiceError, PlainCaseTexts) {
    const std::vector<std::pair<QVServiceManagerError, std::string>> rows = {
        {QVServiceManagerError::noUserData(), "User Not Logged in"},
        {QVServiceManagerError::appRepostoryNotOpen(), "Message DB not Open"},
        {QVServiceManagerError::invalidServerVersion(), "InvalidServer Version"},
        {QVServiceManagerError::invalidApplicationState(), "Invalid Application State"},
        {QVServiceManagerError::unknown(), "Unknown Error"},
        {QVServiceManagerError::noTimelineFoundForIdentifier(), "Could not Find Timeline"},
        {QVServiceManagerError::codingError(), "Coding Error"},
        {QVServiceManagerError::couldNotGenerateDeviceId(), "Could Not Generate Device ID"},
        {QVServiceManagerError::couldNotSaveSettingsValueToServer(), "Could not save settings value to server"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(error.localizedDescription(), text);
        EXPECT_EQ(error.errorDescription(), text);
        // None of these cases holds another error, so asking for the REST error must give an empty
        // optional and not a made-up one.
        EXPECT_FALSE(error.baseRestError().has_value()) << text;
    }
}

TEST(ServiceError, FromKeepsTheKindAndNeverWrapsTwice) {
    // A service error passed to from comes back as it was. Wrapping it again would put a second
    // prefix before "User Not Logged in" and lose the kind that callers switch on.
    const auto same = QVServiceManagerError::from(QVServiceManagerError::noUserData());
    EXPECT_EQ(same.kind(), QVServiceManagerError::Case::noUserData);
    EXPECT_EQ(same.localizedDescription(), "User Not Logged in");

    const auto rest = QVServiceManagerError::from(BaseRestControllerError::noData());
    EXPECT_EQ(rest.kind(), QVServiceManagerError::Case::netServiceError);
    EXPECT_EQ(rest.localizedDescription(), "Rest: RestController Error: No Data");
    ASSERT_TRUE(rest.baseRestError().has_value());
    EXPECT_EQ(rest.baseRestError()->kind(), BaseRestControllerError::Case::noData);
    // The same rule for an error that already wraps another: it stays netServiceError and does not
    // become underlying.
    EXPECT_EQ(QVServiceManagerError::from(rest).kind(), QVServiceManagerError::Case::netServiceError);

    const auto chat = QVServiceManagerError::from(VelistoMessageHandlerError::startupInProgress());
    EXPECT_EQ(chat.kind(), QVServiceManagerError::Case::velistoMessageHandler);
    // rfind with start 0 tests for a prefix. Only the prefix and the case name are fixed here, not
    // the words between them.
    EXPECT_EQ(chat.localizedDescription().rfind("MessageError: ", 0), 0u);
    EXPECT_NE(chat.localizedDescription().find("startupInProgress"), std::string::npos);
    EXPECT_FALSE(chat.baseRestError().has_value());
    // An engine failure with words of its own shows them.
    const auto engine = QVServiceManagerError::from(VelistoMessageHandlerError::messageHandler(
        ForeignError{"MessageHandlerError.underlying", "Server connection failed: TLS: the server's certificate has expired"}));
    // The foreign error's own text follows the prefix directly; its type name
    // MessageHandlerError.underlying is not shown when there is a text.
    EXPECT_EQ(engine.localizedDescription(), "MessageError: Server connection failed: TLS: the server's certificate has expired");

    // An error of no known family falls back to the underlying case and keeps its text behind
    // "Underlying: ".
    const auto foreign = QVServiceManagerError::from(ForeignError{"FileSystemError.full", "Disk full"});
    EXPECT_EQ(foreign.kind(), QVServiceManagerError::Case::underlying);
    EXPECT_EQ(foreign.localizedDescription(), "Underlying: Disk full");
    EXPECT_FALSE(foreign.baseRestError().has_value());

    const auto textless = QVServiceManagerError::from(ForeignError{"ChatStoreError.locked", std::nullopt});
    // Without a text the type name is the only clue left, so it must show up in the description.
    EXPECT_NE(textless.localizedDescription().find("ChatStoreError.locked"), std::string::npos);
}

TEST(ServiceError, UnderlyingRestErrorIsReachable) {
    // Built directly and not through from, which would have chosen netServiceError. The prefix is
    // then "Underlying: " instead of "Rest: ", but baseRestError() must still find the REST error
    // inside, so code that looks for it need not care which way it was wrapped.
    const auto error = QVServiceManagerError::underlying(BaseRestControllerError::malformedURL());
    EXPECT_EQ(error.localizedDescription(), "Underlying: RestController Error: malformed URL");
    ASSERT_TRUE(error.baseRestError().has_value());
    EXPECT_EQ(error.baseRestError()->kind(), BaseRestControllerError::Case::malformedURL);
}

}  // namespace
