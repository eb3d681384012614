// The watch link's JSON.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/Watch/WatchExchange.h"

namespace {

using framework::ExchangeError;
using framework::iOSToWatchExchangeFormat;
using framework::OAuthResponse;
using framework::WatchToIOSExchangeFormat;
using nlohmann::json;

// Decodes each text and compares the outcome with the row. The flags request and error matter only
// where decodes is true.
TEST(WatchExchangeTest, Requests) {
    struct Row {
        std::string text;
        bool decodes;
        bool request;
        std::optional<std::string> error;
    };
    // An unknown key is ignored and a null request counts as absent, but a known key of the wrong
    // type fails the whole message. An error object needs a text, and that text must be a string.
    // The last row is a hundred nested arrays, well-formed JSON that is not an object.
    const std::vector<Row> rows = {
        {"{}", true, false, std::nullopt},
        {R"({"oauthRequest":{}})", true, true, std::nullopt},
        {R"({"oauthRequest":{},"other":1})", true, true, std::nullopt},
        // The request is an object: any other type is a mismatch.
        {R"({"oauthRequest":true})", false, false, std::nullopt},
        {R"({"oauthRequest":"x"})", false, false, std::nullopt},
        {R"({"oauthRequest":null})", true, false, std::nullopt},
        {R"({"error":{"text":"x"}})", true, false, "x"},
        {R"({"error":{}})", false, false, std::nullopt},
        {R"({"error":{"text":3}})", false, false, std::nullopt},
        {"[]", false, false, std::nullopt},
        {"not json", false, false, std::nullopt},
        {std::string(100, '[') + std::string(100, ']'), false, false, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto decoded = WatchToIOSExchangeFormat::fromJSON(row.text);
        // Asserted, so a row that fails to decode unexpectedly ends the test before value() is
        // called on it.
        ASSERT_EQ(decoded.ok(), row.decodes) << row.text;
        if (!decoded.ok()) continue;
        EXPECT_EQ(decoded.value().oauthRequest.has_value(), row.request) << row.text;
        EXPECT_EQ(decoded.value().error ? std::optional(decoded.value().error->text) : std::nullopt, row.error);
    }
    // Compares parsed JSON, so key order and spacing do not matter. The empty error must leave no
    // key behind, not even a null.
    EXPECT_EQ(json::parse(WatchToIOSExchangeFormat{framework::OAuthRequest{}, std::nullopt}.toJSON()),
              json::parse(R"({"oauthRequest":{}})"));
}

TEST(WatchExchangeTest, RepliesAreErrorsOnTheDesktop) {
    EXPECT_EQ(json::parse(framework::replyToWatchMessage("{}").toJSON()), json::parse(R"({"error":{"text":"missing request"}})"));
    // The blank at the end belongs to the expected text.
    EXPECT_EQ(framework::replyToWatchMessage(R"({"oauthRequest":{}})").error->text, "not logged in ");
    // The decoding failure's description names no text of the message.
    const auto bad = framework::replyToWatchMessage(R"({"error":{"text":"secret-123"},"oauthRequest":)");
    ASSERT_TRUE(bad.error);
    EXPECT_FALSE(bad.error->text.empty());
    EXPECT_EQ(bad.error->text.find("secret-123"), std::string::npos);
    EXPECT_FALSE(iOSToWatchExchangeFormat::fromJSON(std::string(framework::kMaxWatchMessageSize + 1, ' ')).ok());
}

TEST(WatchExchangeTest, ResponsesRoundTrip) {
    OAuthResponse response;
    response.token.accessToken = "a";
    response.token.tokenType = "Bearer";
    response.token.refreshToken = "r";
    // 789.25 is exact in binary, so the date survives the trip through text and still compares
    // equal.
    response.token.expires = framework::TokenDate{789.25};
    response.basePath = "https://pbx/rest";
    iOSToWatchExchangeFormat reply{response, std::nullopt};
    EXPECT_EQ(json::parse(reply.toJSON()),
              json::parse(R"({"oAuthToken":{"token":{"accessToken":"a","tokenType":"Bearer","refreshToken":"r",
                  "expires":789.25},"basePath":"https://pbx/rest"}})"));
    auto decoded = iOSToWatchExchangeFormat::fromJSON(reply.toJSON());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), reply);

    // The first pass had no push info and expected no key for it; this one sets it and repeats the
    // round trip.
    reply.oAuthToken->pushInfo = framework::WatchPushTokenInfo{"app.watch.prod", "dev"};
    decoded = iOSToWatchExchangeFormat::fromJSON(reply.toJSON());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), reply);

    // The token is complete here, but the push info has only its appID. An optional part that is
    // present must itself be complete, or the whole reply is refused.
    EXPECT_FALSE(iOSToWatchExchangeFormat::fromJSON(
                     R"({"oAuthToken":{"token":{"accessToken":"a","tokenType":"B","refreshToken":"r","expires":1},
                         "basePath":"p","pushInfo":{"appID":"x"}}})")
                     .ok());
    // A base path alone is not enough, the token is required.
    EXPECT_FALSE(iOSToWatchExchangeFormat::fromJSON(R"({"oAuthToken":{"basePath":"p"}})").ok());
    EXPECT_FALSE(iOSToWatchExchangeFormat::fromJSON(R"({"error":{}})").ok());
}

}  // namespace
