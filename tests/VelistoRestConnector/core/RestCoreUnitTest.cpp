// Pure logic of the REST client core: token lifetime, errors, URL and form
// encoding, the result and choice types.

#include <gtest/gtest.h>

#include <set>

#include "VelistoRestConnector/AuthToken.h"
#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/OAuthRestController.h"
#include "VelistoRestConnector/PercentEncoding.h"
#include "VelistoRestConnector/Result.h"

namespace velisto {
namespace {

std::string base64Url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
    }
    return out;  // unpadded, as in a JSON Web Token
}

AuthToken tokenWithAccess(std::string access) {
    AuthToken token;
    token.accessToken = std::move(access);
    return token;
}

TEST(AuthTokenLifetime, DecodesThePayloadOfAThreePartToken) {
    struct Case {
        const char* name;
        std::string accessToken;
        std::optional<double> lifetime;
    };
    const std::string oneHour = R"({"iat":1700000000,"exp":1700003600})";
    const std::string negative = R"({"iat":1700003600,"exp":1700000000})";
    std::vector<Case> cases;
    // Every unpadded length an encoder can give: remainder 0, 2 and 3.
    std::set<std::size_t> remainders;
    for (int n = 0; n < 3; ++n) {
        const std::string encoded = base64Url(R"({"iat":1700000000,"exp":1700003600,"f":")" + std::string(n, 'x') + "\"}");
        remainders.insert(encoded.size() % 4);
        cases.push_back({"padding variant", "h." + encoded + ".s", 3600.0});
    }
    EXPECT_EQ(remainders, (std::set<std::size_t>{0, 2, 3}));
    const std::vector<Case> fixed = {
        {"one hour", "h." + base64Url(oneHour) + ".s", 3600.0},
        {"negative", "h." + base64Url(negative) + ".s", -3600.0},
        {"no dot", base64Url(oneHour), std::nullopt},
        {"two parts", "h." + base64Url(oneHour), std::nullopt},
        {"four parts", "h." + base64Url(oneHour) + ".s.t", std::nullopt},
        {"remainder 1", "h.AAAAA.s", std::nullopt},
        {"exp only", "h." + base64Url(R"({"exp":1700003600})") + ".s", std::nullopt},
        {"iat as text", "h." + base64Url(R"({"iat":"1","exp":2})") + ".s", std::nullopt},
        {"not JSON", "h." + base64Url("hello world") + ".s", std::nullopt},
        {"white space", "h.eyJp YXQiOjF9.s", std::nullopt},
    };
    cases.insert(cases.end(), fixed.begin(), fixed.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenWithAccess(c.accessToken).accessTokenLifetime(), c.lifetime);
    }
}

TEST(AuthTokenLifetime, UrlSafeCharactersAreMappedToTheStandardAlphabet) {
    // "?>" and "~~" encode with "-" and "_" in base64url.
    const std::string payload = R"({"iat":0,"exp":60,"k":"??>>~~~"})";
    const std::string encoded = base64Url(payload);
    ASSERT_TRUE(encoded.find_first_of("-_") != std::string::npos) << encoded;
    EXPECT_EQ(tokenWithAccess("h." + encoded + ".s").accessTokenLifetime(), 60.0);
}

TEST(AuthTokenEquality, EveryFieldCounts) {
    AuthToken a{"acc", "Bearer", "ref", Instant(std::chrono::duration<double>(100.0)), std::nullopt, "s", std::nullopt, "app"};
    AuthToken b = a;
    EXPECT_EQ(a, b);
    b.scope = "";
    EXPECT_NE(a, b) << "absent and empty scope differ";
    b = a;
    b.expires += std::chrono::duration<double>(0.001);
    EXPECT_NE(a, b) << "a fraction of a second differs";
}

TEST(RestErrors, MakeHttpErrorFromBodies) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
        bool dictionary;
        std::optional<std::string> string;
    };
    const std::vector<Case> cases = {
        {"no body", std::nullopt, false, std::nullopt},
        {"empty body", std::string(), false, std::string()},
        {"JSON object", std::string(R"({"message":"boom","n":1})"), true, std::string(R"({"message":"boom","n":1})")},
        {"JSON array", std::string("[1,2]"), false, std::string("[1,2]")},
        {"plain text", std::string("Not Found"), false, std::string("Not Found")},
        {"invalid UTF-8", std::string("{\"a\":\"\xff\xfe\"}"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto make : {&BaseRestControllerError::makeHTTPError, &BaseRestControllerError::makePipelineHTTPError}) {
            const auto error = make(418, c.body);
            ASSERT_EQ(error.kind(), BaseRestControllerError::Case::http);
            const auto* http = error.httpValue();
            EXPECT_EQ(http->code, 418);
            EXPECT_EQ(http->dictionary.has_value(), c.dictionary);
            EXPECT_EQ(http->string, c.string);
            EXPECT_EQ(http->data, c.body);
        }
    }
    const auto object = BaseRestControllerError::makeHTTPError(500, std::string(R"({"message":"boom"})"));
    EXPECT_EQ(object.httpValue()->dictionary->at("message"), "\"boom\"");
}

TEST(RestErrors, NestedCasesKeepTheirStatusAndNeverTellThePassword) {
    const auto http401 = BaseRestControllerError::makeHTTPError(401, std::string("{\"error\":\"x\"}"));
    const auto rejected = BaseRestControllerError::refreshTokenRejected(
        BaseRestControllerError::makeHTTPError(403, std::nullopt));
    EXPECT_EQ(rejected.statusCode(), 403);
    EXPECT_EQ(rejected.rejectedValue()->httpValue()->code, 403);

    const auto invalid = BaseRestControllerError::invalid("alice", http401);
    ASSERT_EQ(invalid.kind(), BaseRestControllerError::Case::invalid);
    EXPECT_EQ(invalid.invalidValue()->username, "alice");
    EXPECT_EQ(invalid.statusCode(), 401);
    EXPECT_EQ(invalid.description(), "invalid(username: alice, http(code: 401))");
    EXPECT_FALSE(BaseRestControllerError::noData().statusCode());
}

TEST(RestErrors, PipelineErrorFormation) {
    platform::HttpResponse ok{204, {}};
    platform::HttpResponse failed{500, {}};
    EXPECT_FALSE(BaseRestController::generateError(ok, std::string(), std::nullopt));
    EXPECT_FALSE(BaseRestController::generateError(std::nullopt, std::nullopt, std::nullopt));
    auto transport = BaseRestControllerError::underlying({UnderlyingError::Domain::transport, 7, "refused"});
    auto passed = BaseRestController::generateError(failed, std::string("x"), transport);
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->kind(), BaseRestControllerError::Case::underlying) << "a transport error wins";
    auto formed = BaseRestController::generateError(failed, std::string("x"), std::nullopt);
    ASSERT_TRUE(formed);
    EXPECT_EQ(formed->statusCode(), 500);
}

TEST(UrlEncoding, PathSegmentsAndQueries) {
    EXPECT_EQ(percentEncodePathSegment("a/b ?c~d-e_f.g"), "a%2Fb%20%3Fc~d-e_f.g");
    EXPECT_EQ(percentEncodePathSegment("\xc3\xa4"), "%C3%A4");
    EXPECT_EQ(percentEncodeQueryComponent("Outgoing,Incoming_Missed"), "Outgoing,Incoming_Missed");
    EXPECT_EQ(percentEncodeQueryComponent("a&b=c+d#e f%"), "a%26b%3Dc%2Bd%23e%20f%25");
    EXPECT_EQ(encodeQuery({{"number", "+49 30"}, {"absent", std::nullopt}, {"empty", ""}}), "number=%2B49%2030&empty=");
    EXPECT_EQ(encodeQuery({{"absent", std::nullopt}}), "");
}

TEST(UrlEncoding, FormBodyKeepsEveryValueExact) {
    EXPECT_EQ(formURLEncoded({{"grant_type", "password"}, {"password", "p&w=%x y+z"}}),
              "grant_type=password&password=p%26w%3D%25x%20y%2Bz");
}

TEST(UrlParsing, AcceptsOnlyCleanHttpUrls) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{{"https://pbx.example/velistorestservice/api/version", true},
                                           {"http://127.0.0.1:8080/x?a=1", true},
                                           {"https://exa mple/x", false},
                                           {"pbx.example/x", false},
                                           {"ftp://pbx.example/x", false},
                                           {"https://pbx.example/{x}", false},
                                           {"https://pbx.example/\xc3\xa4", false},
                                           {"", false}}) {
        EXPECT_EQ(static_cast<bool>(platform::HttpUrl::parse(c.text)), c.ok) << c.text;
    }
    for (const char* loopback : {"http://localhost/x", "http://127.0.0.1/x", "http://[::1]:80/x"})
        EXPECT_TRUE(platform::HttpUrl::parse(loopback)->isLoopbackHost()) << loopback;
    for (const char* remote : {"http://pbx.example/x", "http://127.0.0.1.example/x", "http://10.0.0.1/x"})
        EXPECT_FALSE(platform::HttpUrl::parse(remote)->isLoopbackHost()) << remote;
}

TEST(BaseRequestTest, ConversionAndMethodRawValues) {
    BaseRequest request{"https://pbx.example/a"};
    const UrlRequest converted = request.urlRequest();
    EXPECT_EQ(converted.httpMethod, "GET");
    EXPECT_TRUE(converted.allHTTPHeaderFields.empty());
    EXPECT_FALSE(converted.httpBody);
    EXPECT_EQ(converted.timeoutInterval, std::chrono::seconds(60));
    EXPECT_EQ(BaseRequest::methodFromRawValue("delete"), BaseRequest::Method::delete_);
    EXPECT_FALSE(BaseRequest::methodFromRawValue("GET"));
    request.httpMethod = BaseRequest::Method::delete_;
    EXPECT_EQ(request.urlRequest().httpMethod, "DELETE");
}

TEST(ResultAndChoice, RunExactlyOneAction) {
    of2<int, std::string> first(7);
    of2<int, std::string> second(std::string("x"));
    int calls = 0;
    first.on([&](const int& v) { calls += v; }, [&](const std::string&) { calls += 100; });
    second.on([&](const int&) { calls += 1000; }, [&](const std::string&) { calls += 100; });
    EXPECT_EQ(calls, 107);
    EXPECT_FALSE(second.first());
    EXPECT_EQ(second.second(), "x");

    Result<Unit, std::string> fromNone(std::optional<std::string>{});
    Result<Unit, std::string> fromError(std::optional<std::string>{"bad"});
    EXPECT_TRUE(fromNone.ok());
    EXPECT_EQ(fromError.error(), "bad");
    Result<int, std::string> success(3);
    EXPECT_TRUE(success.ok());
    EXPECT_EQ(success.value(), 3);
}

}  // namespace
}  // namespace velisto
