// The request pipeline, pinning and the two read endpoints against the
// HTTPS test server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "RestTestEnvironment.h"
#include "VelistoRestConnector/AuthenticationInfoControllerRestController.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"

namespace velisto::testing {
namespace {

// The tests compare decoded fields with these literals (apiVersion 3, buildInfos "b42"), so the
// text and the expectations change together.
const std::string kVersion = R"({"apiVersion":3,"serverVersion":"7.1","buildInfos":"b42"})";
// AnswersThatDoNotDecode cuts exact pieces out of this text, so the order of the keys, the commas
// and the values matter there as well as in the decoding tests.
const std::string kAuthInfo =
    R"({"sipServer":"sip.example","sipUserName":"u","sipPassword":"sip-secret","imServer":"im.example",)"
    R"("imUserName":"iu","imPassword":"im-secret","wsUrl":"wss://ws","attachmentServer":"att","displayName":"Alice","customerId":42})";

// Hands out "t1", "t2", ...; a forced reload may first run a hook (to make
// the server accept the next token) or fail.
class TokenSupplier final : public BaseRestControllerAuthenticationDelegate {
public:
    // Completes on the calling thread, exactly once per call. A plain call hands out the current
    // generation and a forced one moves to the next first: plain gives "t1", a forced reload then
    // gives "t2", and later plain calls stay at "t2". The forced counter goes up before the
    // outcome is known, so failed reloads are counted too.
    void authenticate(BaseRestController&, bool force, TokenCompletion completion) override {
        if (force) {
            ++forced;
            // The hook runs before the completion, so a route it changes is already in place when
            // the request is sent again with the new token.
            if (onForce) onForce();
            // Returning here keeps the completion to one call and leaves the generation as it was.
            if (failReload) return completion(BaseRestControllerError::refreshTokenExpired());
            ++generation;
        } else {
            ++plain;
        }
        AuthToken token;
        token.accessToken = "t" + std::to_string(generation.load());
        token.tokenType = "Bearer";
        completion(token);
    }
    // Atomic because the pipeline may call authenticate on another thread than the one on which
    // the test reads the counts. The generation starts at 1, which makes the first token "t1".
    std::atomic<int> plain{0}, forced{0}, generation{1};
    // This flag and the hook below are plain members, so set them before the request starts.
    bool failReload = false;
    std::function<void()> onForce;
};

class Recorder final : public BaseRestControllerDelegate {
public:
    // Stores a copy under the lock and wakes nobody. Tests look at the failures right after the
    // caller has its answer, without waiting, so they rely on a failure reaching the delegate
    // before the caller.
    void didFailTaskWithError(BaseRestController&, const BaseRestControllerError& error,
                              const std::optional<UrlRequest>&) override {
        std::lock_guard lock(mutex);
        failures.push_back(error);
    }
    void didFinishRequestWithoutError(BaseRestController&, const std::optional<UrlRequest>&) override {
        // The count is atomic, yet it must change under the mutex: otherwise it could rise between
        // the waiter's check and its sleep, and the wake-up would be lost.
        std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
    }
    void didDownloadData(BaseRestController&, const std::string&) override {}
    // The delegate hears of a success after the caller has its answer, on
    // the request's thread: the count once it reached `count` (or later).
    int finishedOnce(int count) {
        std::unique_lock lock(mutex);
        // The predicate covers a success that came before the wait as well as spurious wake-ups.
        // After five seconds the wait gives up and the lower count is returned, so the caller's
        // expectation fails instead of the test hanging.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return finished.load() >= count; });
        return finished.load();
    }
    // Public so that a test can hold it while it reads the failures.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BaseRestControllerError> failures;
    std::atomic<int> finished{0};
};

class RestPipelineTest : public RestServerTest {};

// Two reads on one controller must differ in their tracing id, and each id must appear both in the
// Referer header and in the log, so that a log line can be matched to its request.
TEST_F(RestPipelineTest, VersionReadCarriesDistinctTracingIdsAndNoAuthorization) {
    route("GET", "/api/version", 200, kVersion);
    auto controller = MaintainanceControllerRestController::create(base(), std::nullopt, transport());
    auto first = controller->get().get();
    auto second = controller->get().get();
    ASSERT_TRUE(first.ok()) << first.error().description();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first.value().apiVersion, 3);
    EXPECT_EQ(first.value().buildInfos, "b42");

    const auto requests = sent("/api/version");
    ASSERT_EQ(requests.size(), 2u);
    // Upper-case hex in groups of 8-4-4-4-12. regex_match needs the whole header to fit, so extra
    // text before or after fails; group 1 is the id without its prefix.
    const std::regex tracing("TRACE_iOS_([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
    std::vector<std::string> ids;
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Authorization"));
        std::smatch match;
        // A missing header becomes an empty string, which fails the match below with a message.
        // The string is a named local because the match keeps iterators into it.
        const std::string referer = request.header("Referer").value_or("");
        ASSERT_TRUE(std::regex_match(referer, match, tracing)) << referer;
        ids.push_back(match[1]);
        EXPECT_TRUE(log().anyContains("Create Request to: " + base() + "/api/version with tracing " + ids.back()));
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(RestPipelineTest, QueryNeverReachesTheLog) {
    route("GET", "/api/version", 200, kVersion);
    auto controller = MaintainanceControllerRestController::create(base(), std::nullopt, transport());
    Waiter<TaskAnswer> done;
    // The URL is passed in directly here so that it can carry a query with a recognisable value.
    controller->generateTask(UrlRequest{base() + "/api/version?secret=hunter2"}, done.callback());
    EXPECT_FALSE(done.get().error);
    // This shows that the request was logged at all, with the path but without the query. Without
    // it the next check would also pass on an empty log.
    EXPECT_TRUE(log().anyContains("Create Request to: " + base() + "/api/version with tracing"));
    EXPECT_FALSE(log().anyContains("hunter2"));
}

TEST_F(RestPipelineTest, AuthorisedReadSendsTheSuppliersTokenAndDecodes) {
    route("GET", "/api/v1/auth-info", 200, kAuthInfo);
    auto supplier = std::make_shared<TokenSupplier>();
    auto recorder = std::make_shared<Recorder>();
    auto controller = AuthenticationInfoControllerRestController::create(base(), std::nullopt, transport());
    controller->setAuthenticationDelegate(supplier);
    controller->setDelegate(recorder);
    auto result = controller->get().get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result.value().sipPassword, "sip-secret");
    EXPECT_EQ(result.value().customerId, 42);
    const auto requests = sent("/api/v1/auth-info");
    ASSERT_EQ(requests.size(), 1u);
    // The header is the token type and the access token joined by a space.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t1");
    EXPECT_EQ(recorder->finishedOnce(1), 1);
    // The password did pass through the pipeline, as the decoded value above shows, so its absence
    // here says something about the log.
    EXPECT_FALSE(log().anyContains("sip-secret"));
}

// The sequence is: "t1" gets a 401, the forced reload switches the route to 200, and the request
// goes out again with "t2". The caller sees just the final success.
TEST_F(RestPipelineTest, A401ReloadsTheTokenOnceAndResends) {
    route("GET", "/api/v1/auth-info", 401, "");
    auto supplier = std::make_shared<TokenSupplier>();
    // The server accepts the reloaded token.
    supplier->onForce = [this] { route("GET", "/api/v1/auth-info", 200, kAuthInfo); };
    auto controller = AuthenticationInfoControllerRestController::create(base(), std::nullopt, transport());
    controller->setAuthenticationDelegate(supplier);
    auto result = controller->get().get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    const auto requests = sent("/api/v1/auth-info");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t1");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer t2");
    // The resend is a request of its own with a fresh tracing id, not a copy of the first one's
    // headers.
    EXPECT_NE(requests[0].header("Referer"), requests[1].header("Referer"));
    EXPECT_EQ(supplier->forced.load(), 1);
}

// Covers both ways a 401 can stay. If the reload succeeds, the route still answers 401 to "t2",
// which makes two requests. If the reload fails, nothing is resent, which makes one. Either way
// the caller gets the server's 401, not the supplier's refreshTokenExpired, and there is a single
// reload.
TEST_F(RestPipelineTest, ASecond401IsReportedOnceAsHttp401) {
    for (bool reloadFails : {false, true}) {
        SCOPED_TRACE(reloadFails ? "reload fails" : "reload succeeds");
        // Both passes use the same server. Without clearing, the second pass would find the two
        // requests of the first and count three instead of one.
        ASSERT_TRUE(server().clearRequests());
        route("GET", "/api/v1/auth-info", 401, R"({"error":"unauthorized"})");
        auto supplier = std::make_shared<TokenSupplier>();
        supplier->failReload = reloadFails;
        auto recorder = std::make_shared<Recorder>();
        auto controller = AuthenticationInfoControllerRestController::create(base(), std::nullopt, transport());
        controller->setAuthenticationDelegate(supplier);
        controller->setDelegate(recorder);
        auto result = controller->get().get();
        ASSERT_FALSE(result.ok());
        ASSERT_EQ(result.error().kind(), BaseRestControllerError::Case::http);
        EXPECT_EQ(result.error().httpValue()->code, 401);
        EXPECT_EQ(supplier->forced.load(), 1);
        EXPECT_EQ(sent("/api/v1/auth-info").size(), reloadFails ? 1u : 2u);
        std::lock_guard lock(recorder->mutex);
        ASSERT_EQ(recorder->failures.size(), 1u);
        EXPECT_EQ(recorder->failures[0].statusCode(), 401);
        // An answer with an error status must not be reported as finished in addition to failed.
        EXPECT_EQ(recorder->finished.load(), 0);
    }
}

TEST_F(RestPipelineTest, NoRetriesMeansNoReload) {
    route("GET", "/api/v1/auth-info", 401, "");
    auto supplier = std::make_shared<TokenSupplier>();
    auto controller = AuthenticationInfoControllerRestController::create(base(), std::nullopt, transport());
    controller->setAuthenticationDelegate(supplier);
    Waiter<TaskAnswer> done;
    // The 0 is the number of retries. With none left, the first 401 goes straight to the caller
    // and the supplier is not asked for a forced reload.
    controller->generateTask(UrlRequest{base() + "/api/v1/auth-info"}, 0, done.callback());
    auto answer = done.get();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->statusCode(), 401);
    EXPECT_EQ(supplier->forced.load(), 0);
}

// No token supplier is set on this controller, and the 401 comes back after a single request.
TEST_F(RestPipelineTest, VersionReadIsNotRetriedAfter401) {
    route("GET", "/api/version", 401, "");
    auto controller = MaintainanceControllerRestController::create(base(), std::nullopt, transport());
    auto result = controller->get().get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().statusCode(), 401);
    EXPECT_EQ(sent("/api/version").size(), 1u);
}

TEST_F(RestPipelineTest, FailingStatusesBecomeHttpErrors) {
    struct Case {
        int status;
        std::string body;
        bool dictionary;
        std::optional<std::string> string;
    };
    // A JSON object fills both the dictionary and the string, while plain text fills the string
    // alone. The empty body of the 503 gives a string that is present but empty, not an absent
    // one.
    const std::vector<Case> cases = {
        {500, R"({"message":"boom"})", true, R"({"message":"boom"})"},
        {404, "Not Found", false, "Not Found"},
        {503, "", false, ""},
    };
    auto controller = MaintainanceControllerRestController::create(base(), std::nullopt, transport());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        route("GET", "/api/version", c.status, c.body);
        auto result = controller->get().get();
        ASSERT_FALSE(result.ok());
        const auto* http = result.error().httpValue();
        // Stops here if the error is of another kind, since the pointer is dereferenced below.
        ASSERT_TRUE(http) << result.error().description();
        EXPECT_EQ(http->code, c.status);
        EXPECT_EQ(http->dictionary.has_value(), c.dictionary);
        EXPECT_EQ(http->string, c.string);
        EXPECT_EQ(http->data, c.body);
        if (c.dictionary) {
            // Dictionary values are kept as JSON text, so a string still has its quotes.
            EXPECT_EQ(http->dictionary->at("message"), "\"boom\"");
        }
    }
}

// All these answers have status 200, so a failure can come just from decoding and must be an
// underlying error in the coding domain. An absent customerId is accepted and read as empty; an
// absent sipPassword, a number sent as text and an empty body are not.
TEST_F(RestPipelineTest, AnswersThatDoNotDecode) {
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        bool ok;
    };
    std::string withoutCustomer = kAuthInfo;
    // The 16 is the exact length of the searched text, including its leading comma, so valid JSON
    // remains. If the text is not found, replace throws std::out_of_range, so a change to
    // kAuthInfo shows up at once.
    withoutCustomer.replace(withoutCustomer.find(",\"customerId\":42"), 16, "");
    std::string withoutSipPassword = kAuthInfo;
    // Here the 27 characters include the trailing comma, because the key stands in the middle of
    // the object.
    withoutSipPassword.replace(withoutSipPassword.find("\"sipPassword\":\"sip-secret\","), 27, "");
    const std::vector<Case> cases = {
        {"auth-info without customerId", "/api/v1/auth-info", withoutCustomer, true},
        {"auth-info without sipPassword", "/api/v1/auth-info", withoutSipPassword, false},
        {"version with text apiVersion", "/api/version", R"({"apiVersion":"3","serverVersion":"7","buildInfos":"b"})", false},
        {"empty body with 200", "/api/version", "", false},
    };
    auto supplier = std::make_shared<TokenSupplier>();
    auto info = AuthenticationInfoControllerRestController::create(base(), std::nullopt, transport());
    info->setAuthenticationDelegate(supplier);
    auto version = MaintainanceControllerRestController::create(base(), std::nullopt, transport());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        route("GET", c.path, 200, c.body);
        // The two reads have different result types, so their errors are gathered here and checked
        // in one place.
        std::optional<BaseRestControllerError> failure;
        if (c.path == "/api/version") {
            auto r = version->get().get();
            if (!r) failure = r.error();
        } else {
            auto r = info->get().get();
            if (!r) {
                failure = r.error();
            } else {
                EXPECT_FALSE(r.value().customerId);
            }
        }
        EXPECT_EQ(!failure, c.ok);
        if (failure) {
            ASSERT_EQ(failure->kind(), BaseRestControllerError::Case::underlying) << failure->description();
            EXPECT_EQ(failure->underlyingValue()->domain, UnderlyingError::Domain::coding);
        }
    }
}

// A base path that is empty, contains a space or lacks a scheme is refused before any request is
// made. An empty one has its own error case; the other two count as malformed URLs.
TEST_F(RestPipelineTest, EarlyFailuresCompleteBeforeTheCallReturns) {
    struct Case {
        std::string basePath;
        BaseRestControllerError::Case expected;
    };
    for (const auto& c : std::vector<Case>{{"", BaseRestControllerError::Case::missingBasePath},
                                           {"https://exa mple/velistorestservice", BaseRestControllerError::Case::malformedURL},
                                           {"pbx-without-scheme", BaseRestControllerError::Case::malformedURL}}) {
        SCOPED_TRACE(c.basePath);
        log().clear();
        auto controller = MaintainanceControllerRestController::create(c.basePath, std::nullopt, transport());
        std::optional<BaseRestControllerError> early;
        // The lambda writes to a local by reference and the test reads it straight after the call,
        // with no waiting. That works because the completion runs inside get.
        controller->get([&](RestResult<VersionResponseDTO> r) { early = r.error(); });
        ASSERT_TRUE(early) << "completion must run inside the call";
        EXPECT_EQ(early->kind(), c.expected);
        EXPECT_FALSE(log().anyContains("Create Request to"));
    }
    EXPECT_TRUE(sent().empty());
}

// Checks the URL text alone; nothing is sent. The "/" and "?" inside a value are encoded, so "a/b
// c?" cannot add a segment or start the query, and both uses of deviceId are filled. The absent
// "hours" is dropped with its key, commas stay as they are, and "x&y=z" becomes "x%26y%3Dz", still
// one parameter.
TEST_F(RestPipelineTest, PlaceholderValuesStayOneSegment) {
    auto controller = MaintainanceControllerRestController::create("https://pbx.example/base");
    RestOperation operation;
    operation.pathTemplate = "/api/v1/pushtokens/{deviceId}/{pushType}/{deviceId}";
    operation.pathValues = {{"deviceId", "a/b c?"}, {"pushType", "VOIP"}};
    operation.query = {{"callType", "Outgoing,Incoming_Missed"}, {"hours", std::nullopt}, {"q", "x&y=z"}};
    EXPECT_EQ(controller->urlText(operation),
              "https://pbx.example/base/api/v1/pushtokens/a%2Fb%20c%3F/VOIP/a%2Fb%20c%3F"
              "?callType=Outgoing,Incoming_Missed&q=x%26y%3Dz");
}

// The refusal comes before the supplier is asked, so no token exists that could go out
// unencrypted. The caller and the delegate are both told, the delegate once.
TEST_F(RestPipelineTest, AuthorisedRequestsRefusePlainHttpToRemoteHosts) {
    auto supplier = std::make_shared<TokenSupplier>();
    auto recorder = std::make_shared<Recorder>();
    auto controller = AuthenticationInfoControllerRestController::create("http://pbx.example/velistorestservice");
    controller->setAuthenticationDelegate(supplier);
    controller->setDelegate(recorder);
    auto result = controller->get().get();
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().kind(), BaseRestControllerError::Case::underlying);
    EXPECT_EQ(result.error().underlyingValue()->domain, UnderlyingError::Domain::insecureTransport);
    EXPECT_EQ(supplier->plain.load(), 0) << "no token is even fetched";
    EXPECT_EQ(recorder->failures.size(), 1u);
}

// Root pinning: the verified chain's root must be listed, as upper-case hex.
TEST_F(RestPipelineTest, PinningOnTheRootCertificate) {
    route("GET", "/api/version", 200, kVersion);
    auto upper = [](std::string text) {
        // The cast to unsigned char matters: std::toupper is undefined for negative values, which
        // a plain char can hold.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    struct Case {
        const char* name;
        std::optional<SSLPinningInformation> pinning;
        bool ok;
    };
    // No pinning and an absent list both switch the check off, whereas an empty list is a check
    // that no root can pass. One matching entry is enough, wherever it stands: the right root
    // comes second in its list. The comparison is case-sensitive, so the same digest in lower case
    // is refused.
    const std::vector<Case> cases = {
        {"no pinning", std::nullopt, true},
        {"absent list", SSLPinningInformation{std::nullopt}, true},
        {"right root", SSLPinningInformation{std::vector<std::string>{upper(ca().foreignCaSha256Hex()), upper(ca().caSha256Hex())}}, true},
        {"right root in lower case", SSLPinningInformation{std::vector<std::string>{ca().caSha256Hex()}}, false},
        {"wrong root", SSLPinningInformation{std::vector<std::string>{upper(ca().foreignCaSha256Hex())}}, false},
        {"empty list", SSLPinningInformation{std::vector<std::string>{}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = MaintainanceControllerRestController::create(base(), c.pinning, transport());
        for (int attempt = 0; attempt < 2; ++attempt) {  // also on a reused connection
            auto result = controller->get().get();
            EXPECT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error().description());
            if (!result.ok()) {
                ASSERT_EQ(result.error().kind(), BaseRestControllerError::Case::underlying);
                // A pinning refusal looks like a failed connection, not like an HTTP error,
                // because there is no answer with a status.
                EXPECT_EQ(result.error().underlyingValue()->domain, UnderlyingError::Domain::transport);
            }
        }
    }
}

// Pinning comes on top of chain verification and does not replace it. The client is given a CA
// file that did not issue the server's certificate, so listing the server's real root does not
// help.
TEST_F(RestPipelineTest, AnUnknownCaIsRefusedEvenWithItsRootPinned) {
    std::string root = ca().caSha256Hex();
    for (char& ch : root) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto controller = MaintainanceControllerRestController::create(
        base(), SSLPinningInformation{std::vector<std::string>{root}},
        RestTransportOptions{ca().foreignCaCertFile()});
    // The same CA file without pins shows that the refusal comes from chain verification and not
    // from the pin list.
    auto unpinned = MaintainanceControllerRestController::create(base(), std::nullopt,
                                                                 RestTransportOptions{ca().foreignCaCertFile()});
    for (auto* c : {controller.get(), unpinned.get()}) {
        auto result = c->get().get();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), BaseRestControllerError::Case::underlying);
    }
    // The connection fails during the TLS handshake, before any request is sent, so the server has
    // recorded nothing.
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace velisto::testing
