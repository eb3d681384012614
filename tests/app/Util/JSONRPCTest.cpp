// The JSON-RPC client against the HTTPS test server: what it posts, how each
// kind of answer completes, the encryption hook and the client's lifetime.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "QVLogging/Logger.h"
#include "app/Util/JSONRPC.h"

namespace {

using apptest::pbx;
using Kind = app::JSONRPCError::Kind;
using nlohmann::json;

// The client's endpoint and the server's route are both built from this path; if they differed, no
// prepared answer would be served.
constexpr const char* kPath = "/rpc";

// Keeps the four arguments of a completion. The id starts at -1, outside the range of real ids, so
// an outcome that was never delivered cannot pass for one.
struct Outcome {
    std::string method;
    std::int64_t callID = -1;
    std::optional<json> result;
    std::optional<app::JSONRPCFailure> error;

    // Empty for a success and also for a transport error, which is the other alternative of the
    // variant. Tests that must tell these two apart look at error itself.
    std::optional<Kind> kind() const {
        if (!error || !std::holds_alternative<app::JSONRPCError>(*error)) return std::nullopt;
        return std::get<app::JSONRPCError>(*error).kind;
    }
    // Valid only when kind() has a value; with a transport error std::get throws.
    const app::JSONRPCError& rpc() const { return std::get<app::JSONRPCError>(*error); }
};

// Reverses the bytes both ways; refuses when told to.
struct ReversingHook final : app::JSONRPCEnryptionDelegate {
    bool failEncrypt = false;
    bool failDecrypt = false;
    platform::Result<std::string> encrypt(app::JSONRPC&, const std::string& data) override {
        if (failEncrypt) return platform::Error{1, "no key"};
        return std::string(data.rbegin(), data.rend());
    }
    platform::Result<std::string> decrypt(app::JSONRPC&, const std::string& data) override {
        if (failDecrypt) return platform::Error{2, "bad block"};
        return std::string(data.rbegin(), data.rend());
    }
};

class JSONRPCClient : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a server that is not ready
    // gives one clear message instead of a row of failed calls.
    void SetUp() override { ASSERT_TRUE(apptest::resetPbx(false)) << "test server not ready"; }

    std::shared_ptr<app::JSONRPC> client(const std::string& path = kPath) {
        app::JSONRPC::Options options;
        // The client speaks HTTPS to the test server, so it is given that server's CA file to
        // check the certificate against.
        options.trust.caFile = pbx().server->caFile();
        options.logger = logger;
        auto made = app::JSONRPC::create(pbx().server->baseUrl() + path, options);
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        return made ? made.value() : nullptr;
    }

    // A further call for the same path replaces the earlier answer, which the table tests rely on.
    // The assertion leaves just this helper, not the calling test.
    void answer(int status, std::string body, int delayMs = 0) {
        testsupport::HttpRoute route{"POST", kPath, {}, status, {{"Content-Type", "application/json"}}, std::move(body)};
        route.delayMs = delayMs;
        ASSERT_TRUE(pbx().server->setRoute(route));
    }

    // Turns the asynchronous call into a plain return value by blocking until the completion
    // delivers. If none comes, the failure is recorded and a default outcome returned, so the test
    // goes on without a crash.
    static Outcome call(app::JSONRPC& rpc, const std::string& method, std::optional<json> params = std::nullopt) {
        apptest::Waiter<Outcome> waiter;
        auto deliver = waiter.callback();
        rpc.call(method, std::move(params), [deliver](const std::string& m, std::int64_t id, std::optional<json> result,
                                                      std::optional<app::JSONRPCFailure> error) {
            deliver(Outcome{m, id, std::move(result), std::move(error)});
        });
        auto outcome = waiter.get();
        EXPECT_TRUE(outcome) << "no completion";
        return outcome ? *outcome : Outcome{};
    }

    // Must stay declared before logger: members are initialized in order of declaration, and the
    // logger's initializer already adds this capture.
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();

    // The list grows over the whole test, so expected sizes count all requests up to that point.
    std::vector<testsupport::RecordedRequest> posted() {
        auto requests = pbx().server->requests();
        return requests ? *requests : std::vector<testsupport::RecordedRequest>{};
    }

    std::shared_ptr<qvlogging::Logger> logger = [this] {
        auto made = qvlogging::Logger::create("jsonrpc-test");
        made->add(capture);
        return made;
    }();
};

TEST_F(JSONRPCClient, PostsTheRequestObjectAndCompletesWithItsOwnIdentity) {
    answer(200, R"({"jsonrpc":"2.0","result":{"n":7},"id":1})");
    auto rpc = client();
    const Outcome bare = call(*rpc, "ping");
    const Outcome withParams = call(*rpc, "sum", json::array({1, 2}));

    const auto requests = posted();
    ASSERT_EQ(requests.size(), 2u);
    const json first = json::parse(requests[0].body);
    // Exactly three members: a call without parameters leaves "params" out and does not send null.
    // The call with an array below has four.
    ASSERT_EQ(first.size(), 3u) << first.dump();
    EXPECT_EQ(first["jsonrpc"], "2.0");
    EXPECT_EQ(first["method"], "ping");
    ASSERT_TRUE(first["id"].is_number_integer());
    EXPECT_EQ(first["id"].get<std::int64_t>(), bare.callID);
    // Ids fit an unsigned 32-bit number, from 0 to 4294967295, though the completion hands them
    // over as 64-bit values.
    EXPECT_GE(bare.callID, 0);
    EXPECT_LE(bare.callID, 4294967295LL);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), app::JSONRPC::kUserAgent);
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));

    const json second = json::parse(requests[1].body);
    EXPECT_EQ(second.size(), 4u);
    EXPECT_EQ(second["params"], json::array({1, 2}));
    EXPECT_EQ(withParams.method, "sum");
    EXPECT_EQ(second["id"].get<std::int64_t>(), withParams.callID);
    // The response's id (1) is not compared with the call's.
    EXPECT_EQ(withParams.result, json({{"n", 7}}));
    EXPECT_FALSE(withParams.error);
}

TEST_F(JSONRPCClient, EachKindOfAnswerCompletesAsItShould) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::optional<json> result;
        std::optional<Kind> kind;
        // The last two members have defaults so that rows without an RPC error can leave them out;
        // they are compared just for that kind.
        std::string reason = {};
        std::optional<std::int64_t> code = std::nullopt;
    };
    // The answer object and 63 lists inside it are the deepest allowed.
    const auto nestedResult = [](int lists) {
        // The surrounding object counts as a level: 63 lists make a depth of 64, which is
        // accepted, and 64 lists make 65, which is refused.
        return R"({"result":)" + std::string(lists, '[') + std::string(lists, ']') + "}";
    };
    // The x characters alone reach the limit, so the 13 characters of JSON around them push the
    // body over it. The text would parse, and size is the one reason to refuse it.
    const std::string huge = R"({"result":")" + std::string(app::JSONRPC::kMaxResponseBytes, 'x') + R"("})";
    // The rows also fix which rule wins. Status 400 gives cryptError even when the body holds a
    // result, and a present "error" member beats "result" even when it is null. A null result and
    // an empty object are successes without a value. Error members of the wrong type are treated
    // as absent, so the reason becomes "unknown" and the code stays empty.
    const std::vector<Row> rows{
        {"400 with an answer object", 400, R"({"result":1})", std::nullopt, Kind::cryptError},
        {"400 with an empty body", 400, "", std::nullopt, Kind::cryptError},
        {"result null", 200, R"({"result":null})", std::nullopt, std::nullopt},
        {"empty object", 200, "{}", std::nullopt, std::nullopt},
        {"result text", 200, R"({"result":"ok","id":99})", json("ok"), std::nullopt},
        {"error text", 200, R"({"error":"busy"})", std::nullopt, Kind::rpcError, "busy"},
        {"error null", 200, R"({"error":null,"result":1})", std::nullopt, Kind::rpcError, "unknown"},
        {"error object", 200, R"({"error":{"message":"no method","code":-32601}})", std::nullopt, Kind::rpcError,
         "no method", -32601},
        {"error object of wrong types", 200, R"({"error":{"message":5,"code":"x"}})", std::nullopt, Kind::rpcError,
         "unknown"},
        {"not JSON", 200, "<html>leak-marker", std::nullopt, Kind::inResponse},
        {"empty body", 200, "", std::nullopt, Kind::inResponse},
        {"one level too deep", 200, nestedResult(64), std::nullopt, Kind::inResponse},
        {"far too deep", 200, std::string(100000, '['), std::nullopt, Kind::inResponse},
        {"number out of range", 200, R"({"result":1e999})", std::nullopt, Kind::inResponse},
        {"trailing garbage", 200, R"({"result":1} {"result":2})", std::nullopt, Kind::inResponse},
        {"deep but allowed", 200, nestedResult(63), json::parse(std::string(63, '[') + std::string(63, ']')),
         std::nullopt},
        {"too large", 200, huge, std::nullopt, Kind::inResponse},
    };
    auto rpc = client();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answer(row.status, row.body);
        const Outcome outcome = call(*rpc, "m");
        EXPECT_EQ(outcome.method, "m");
        EXPECT_EQ(outcome.result, row.result);
        EXPECT_EQ(outcome.kind(), row.kind);
        // A transport error has an empty kind, so the comparison above fails without saying why;
        // this line names the cause.
        if (row.kind && !outcome.kind()) ADD_FAILURE() << "a transport error came instead";
        // Both sides are tested before rpc() is used, since it throws on any other outcome and
        // would end the loop before the remaining rows ran.
        if (row.kind == Kind::rpcError && outcome.kind() == Kind::rpcError) {
            EXPECT_EQ(outcome.rpc().reason, row.reason);
            EXPECT_EQ(outcome.rpc().code, row.code);
        }
        if (row.kind == Kind::inResponse && outcome.kind() == Kind::inResponse) {
            EXPECT_TRUE(outcome.rpc().underlying);
        }
    }
    // Error lines name the failure, never the body's text.
    EXPECT_EQ(capture->count("leak-marker"), 0);
    // Seven rows expect inResponse and four expect rpcError, so each failed call writes exactly
    // one line. A row added for either kind changes its number.
    EXPECT_EQ(capture->count("JSONRPC: method m error in Response"), 7);
    EXPECT_EQ(capture->count("JSONRPC: method m rpcerror"), 4);
}

// These answers are valid JSON but no objects. The count lives in the client, so one client must
// serve all steps. Three in a row give wrongFormat; the fourth gives cryptError and sets the count
// back to 0. A good answer resets it as well, which is why the first two do not add to the later
// run.
TEST_F(JSONRPCClient, ARunOfNonObjectAnswersEndsInCryptErrorAndCountsAfresh) {
    auto rpc = client();
    const std::vector<std::pair<std::string, std::optional<Kind>>> steps{
        {"[1]", Kind::wrongFormat}, {"3", Kind::wrongFormat},     {R"({"result":1})", std::nullopt},
        {"[]", Kind::wrongFormat},  {"\"t\"", Kind::wrongFormat}, {"null", Kind::wrongFormat},
        {"[]", Kind::cryptError},   {"[]", Kind::wrongFormat},
    };
    const std::vector<int> counts{1, 2, 0, 1, 2, 3, 0, 1};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        answer(200, steps[i].first);
        EXPECT_EQ(call(*rpc, "m").kind(), steps[i].second);
        EXPECT_EQ(rpc->jsonErrorsCount(), counts[i]);
    }
}

TEST_F(JSONRPCClient, EncryptionHookWrapsBothBodiesAndItsRefusalsFailTheCall) {
    auto rpc = client();
    auto hook = std::make_shared<ReversingHook>();
    rpc->setEncryptionDelegate(hook);
    const std::string plainAnswer = R"({"result":"secret"})";
    // The server sends the answer reversed, so it can be read only if the hook's decrypt runs
    // before the parser.
    answer(200, std::string(plainAnswer.rbegin(), plainAnswer.rend()));

    const Outcome ok = call(*rpc, "hidden", json{{"k", 1}});
    EXPECT_EQ(ok.result, json("secret"));
    auto requests = posted();
    ASSERT_EQ(requests.size(), 1u);
    const std::string sent(requests[0].body.rbegin(), requests[0].body.rend());
    EXPECT_EQ(json::parse(sent)["method"], "hidden");

    // Encryption still works here, so the request does reach the server and just the answer fails.
    // The hook's own error is passed on as the underlying one.
    hook->failDecrypt = true;
    const Outcome undecryptable = call(*rpc, "hidden");
    ASSERT_EQ(undecryptable.kind(), Kind::inResponse);
    EXPECT_EQ(undecryptable.rpc().underlying->message, "bad block");

    // An encryption refusal completes before call() returns, on the caller's
    // thread, and sends nothing.
    hook->failEncrypt = true;
    std::optional<Outcome> early;
    rpc->call("hidden", std::nullopt, [&](const std::string& m, std::int64_t id, std::optional<json> r,
                                          std::optional<app::JSONRPCFailure> e) { early = Outcome{m, id, r, e}; });
    ASSERT_TRUE(early);
    ASSERT_EQ(early->kind(), Kind::whileSending);
    EXPECT_EQ(early->rpc().underlying->message, "no key");
    // The two requests are the successful one and the one whose answer could not be decrypted.
    EXPECT_EQ(posted().size(), 2u);

    // The hook is held weakly: once its owner drops it, bodies go plain.
    hook.reset();
    // The answer is served unreversed now. The hook was dropped with both refusals still switched
    // on, so a client that kept it alive would fail this call.
    answer(200, plainAnswer);
    EXPECT_EQ(call(*rpc, "plain").result, json("secret"));
    EXPECT_EQ(json::parse(posted().back().body)["method"], "plain");
}

TEST_F(JSONRPCClient, ARequestThatCannotBeWrittenFailsWhileSending) {
    auto rpc = client();
    std::optional<Outcome> early;
    // The two bytes are not valid UTF-8. The JSON value can hold them, but writing it out as text
    // fails, so the error comes back during call() and no request leaves.
    rpc->call("m", json("\xff\xfe"), [&](const std::string& m, std::int64_t id, std::optional<json> r,
                                         std::optional<app::JSONRPCFailure> e) { early = Outcome{m, id, r, e}; });
    ASSERT_TRUE(early);
    EXPECT_EQ(early->kind(), Kind::whileSending);
    EXPECT_TRUE(posted().empty());
}

TEST_F(JSONRPCClient, TransportErrorsArriveUnwrapped) {
    testsupport::HttpRoute route{"POST", kPath, {}, 200, {}, ""};
    // The server closes the connection instead of answering, so there is no status or body to
    // judge and the error of the HTTP layer reaches the completion as it is.
    route.close = true;
    ASSERT_TRUE(pbx().server->setRoute(route));
    auto rpc = client();
    const Outcome outcome = call(*rpc, "m");
    ASSERT_TRUE(outcome.error);
    ASSERT_TRUE(std::holds_alternative<platform::Error>(*outcome.error));
    EXPECT_NE(std::get<platform::Error>(*outcome.error).code, 0);
    EXPECT_FALSE(outcome.result);
}

TEST_F(JSONRPCClient, NoCompletionOnceTheClientIsGone) {
    // The answer is held back for two seconds so that the client can be destroyed while the
    // request is still open.
    answer(200, R"({"result":1})", 2000);
    auto rpc = client();
    // Atomic because a completion may arrive on another thread than the one that reads the count.
    std::atomic<int> completions{0};
    rpc->call("late", std::nullopt, [&](auto&&...) { ++completions; });
    // The request is in flight at the server before the client goes.
    for (int i = 0; i < 500 && posted().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(posted().size(), 1u);
    rpc.reset();  // ends the client's transfers before it returns
    EXPECT_EQ(completions.load(), 0);
}

TEST_F(JSONRPCClient, OnlyHttpsEndpointsAreAccepted) {
    for (const char* endpoint : {"http://localhost:1/rpc", "ftp://localhost/rpc", "localhost/rpc", ""}) {
        SCOPED_TRACE(endpoint);
        EXPECT_FALSE(app::JSONRPC::create(endpoint));
    }
    EXPECT_TRUE(app::JSONRPC::create("https://localhost:1/rpc"));
}

TEST(JSONRPCTransport, AnswerWithoutBodyIsAMissingResponse) {
    app::JSONRPC::Options options;
    // The injected transport replaces the network and completes at once, inside call(), so the
    // kind is already set when it is checked. The table above gives cryptError for a 400 with an
    // empty body; here the body is absent, and that is decided before the status.
    options.transport = [](platform::HttpRequest, platform::HttpClient::Completion completion) {
        platform::HttpOutcome outcome;
        outcome.response = platform::HttpResponse{400, {}};
        completion(outcome);  // status 400, but no body data at all
    };
    auto rpc = app::JSONRPC::create("https://rpc.invalid/", options);
    ASSERT_TRUE(rpc);
    std::optional<Kind> kind;
    rpc.value()->call("m", std::nullopt, [&](auto&&, auto&&, auto&&, std::optional<app::JSONRPCFailure> error) {
        if (error && std::holds_alternative<app::JSONRPCError>(*error)) kind = std::get<app::JSONRPCError>(*error).kind;
    });
    EXPECT_EQ(kind, Kind::missingResponse);
}

}  // namespace
