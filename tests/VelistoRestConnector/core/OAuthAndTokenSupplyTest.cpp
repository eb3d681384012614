// The token endpoint client and the token supply of the facade against the
// HTTPS test server, on a manual wall clock.

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "RestTestEnvironment.h"
#include "VelistoRestConnector/AgentControllerRestController.h"
#include "VelistoRestConnector/AuthenticationInfoControllerRestController.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "platform/FakeClock.h"

namespace velisto::testing {
namespace {

// Each expiry in this file is counted from this instant. Whole seconds of this size are exact in a
// double, so kStart plus 300 s can be compared with EXPECT_EQ and needs no tolerance.
const Instant kStart = Instant(std::chrono::duration<double>(1'700'000'000.0));

// Splits a form body at each '&' and each item at its first '='. Values stay percent-encoded, so a
// test sees what went over the wire. An item without '=' gets an empty value, and a name that
// comes twice keeps its last value. For example "a=1&b" gives a as "1" and b as "".
std::map<std::string, std::string> formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    // The last item ends at body.size(), which moves `at` to size + 1 and ends the loop. Because
    // of `<=`, an empty body or a trailing '&' still yields one item with an empty name, which
    // shows up in the field count.
    while (at <= body.size()) {
        auto end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        auto item = body.substr(at, end - at);
        auto eq = item.find('=');
        // With no '=' in the item, eq is npos and substr(0, npos) takes the whole item as the
        // name.
        fields[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// Stands in for the program's side of the manager: it records what the manager reports and answers
// a recovery as its fields say. The fields that steer it are read without the mutex, so a test
// sets them before its first getToken call.
class Owner final : public RestControllerManagerDelegate {
public:
    void didUpdateOAuthToken(RestControllerManager&, const AuthToken& token) override {
        std::lock_guard lock(mutex);
        updates.push_back(token);
    }
    // Records the error, then optionally asks the manager for a token, then answers in one of
    // three ways: not at all, later from a thread, or at once. neverAnswer wins over answerDelay.
    // The lock is released before the manager or the completion is called, since either may lead
    // to didUpdateOAuthToken, which takes the same non-recursive mutex.
    void recoveryForToken(RestControllerManager& manager, const AuthToken&, const BaseRestControllerError& error,
                          const std::shared_ptr<OAuthRestController>&, TokenCompletion completion) override {
        {
            std::lock_guard lock(mutex);
            recoveryErrors.push_back(error);
        }
        if (askManagerDuringRecovery) {
            // Must not wait on its own refresh.
            Waiter<RestResult<AuthToken>> inner;
            // A plain, unforced request made while the refresh that led here is still open. The
            // wait for it is bounded to 5 s, so a manager that blocks on itself shows as
            // innerAnswered staying false instead of a hung test.
            manager.getToken(false, inner.callback());
            innerAnswered = inner.future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        }
        if (neverAnswer) {
            std::lock_guard lock(mutex);
            // Kept rather than dropped, so that the test can see the hook was reached and can
            // still answer after the time-out.
            held.push_back(std::move(completion));
            return;
        }
        if (answerDelay.count() > 0) {
            // Answers later from another thread, as a log-in would.
            std::lock_guard lock(mutex);
            // The thread reads answerDelay and recovered through `this`, so the owner has to
            // outlive it; the destructor's join sees to that.
            answering.emplace_back([this, error, completion = std::move(completion)] {
                std::this_thread::sleep_for(answerDelay);
                if (recovered) completion(*recovered);
                else completion(error);
            });
            return;
        }
        if (recovered) completion(*recovered);
        else completion(error);
    }
    // Destroying a std::thread that is still joinable terminates the process, and the threads use
    // this object's fields until they end.
    ~Owner() override {
        for (auto& thread : answering) thread.join();
    }
    // An empty value leaves the manager to refresh with its own token, as the grants carrying r0
    // show.
    std::optional<AuthToken> injectedAuthTokenBeforeRefresh(RestControllerManager&) override { return injected; }

    // Guards the lists below, which the manager's callbacks fill while the test thread reads them.
    // Tests take it before looking at updates, recoveryErrors or held.
    std::mutex mutex;
    std::vector<AuthToken> updates;
    std::vector<BaseRestControllerError> recoveryErrors;
    // When empty, the recovery fails and hands back the very error it was called with.
    std::optional<AuthToken> recovered;
    std::optional<AuthToken> injected;
    bool askManagerDuringRecovery = false;
    std::atomic<bool> innerAnswered{false};
    bool neverAnswer = false;
    std::vector<TokenCompletion> held;
    std::chrono::milliseconds answerDelay{0};
    std::vector<std::thread> answering;
};

// Gives each manager two separate clocks: `clock` decides when tokens expire and `timers` drives
// time-outs. Neither moves by itself or with the other, so a test can age a token without firing a
// time-out, and the reverse.
class OAuthTest : public RestServerTest {
protected:
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kStart);
    std::shared_ptr<platform::FakeClock> timers = std::make_shared<platform::FakeClock>();
    RestControllerManager::Options options() {
        RestControllerManager::Options o;
        o.transport = transport();
        o.clock = clock;
        o.timerClock = timers;
        return o;
    }

    std::shared_ptr<RestControllerManager> manager(AuthToken token, std::shared_ptr<Owner> owner) {
        return RestControllerManager::create(base(), std::move(token), owner, options());
    }
};

// Covers a log-in from the form on the wire to the token built from the answer. The body is
// compared as text, so the order of the fields and their escaping are part of what is checked.
TEST_F(OAuthTest, PasswordGrantSendsTheExactFormAndBuildsTheToken) {
    route("POST", "/oauth/token", 200, tokenAnswer("acc1", "ref1", 300, 1800));
    Waiter<RestResult<AuthToken>> done;
    // The user name and password hold the characters that would break a form if sent raw. A bare
    // '&' in the password would split off a sixth field, and a bare '+' would be read as a space.
    // Expected are %20 for the space, %2B for '+', and %26, %3D and %25 in the password.
    RestControllerManager::requestToken("al ice+x", "p&w=%d y", base(), "app", done.callback(), options());
    auto result = done.get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    const AuthToken& token = result.value();
    EXPECT_EQ(token.accessToken, "acc1");
    EXPECT_EQ(token.refreshToken, "ref1");
    EXPECT_EQ(token.tokenType, "Bearer");
    EXPECT_EQ(token.clientID, "app");
    EXPECT_EQ(token.scope, "profile");
    EXPECT_EQ(token.sessionState, "s1");
    // The answer gives lifetimes in seconds, here 300 and 1800, and the token holds instants
    // counted from the manual clock. As that clock stands still during the request, the sums are
    // exact.
    EXPECT_EQ(token.expires, kStart + std::chrono::duration<double>(300));
    EXPECT_EQ(token.refreshExpiration, kStart + std::chrono::duration<double>(1800));

    const auto requests = sent("/oauth/token");
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    const auto fields = formFields(request.body);
    ASSERT_EQ(fields.size(), 5u);
    // The device id differs with each log-in, so it is cut out of the body, checked for its form
    // (upper-case hex digits grouped 8-4-4-4-12) and then put into the expected text.
    const std::string deviceId = fields.at("device_id");
    EXPECT_TRUE(std::regex_match(deviceId, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(request.body, "grant_type=password&client_id=app&username=al%20ice%2Bx&password=p%26w%3D%25d%20y&device_id=" +
                                deviceId);
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    // value_or makes a missing header fail the expectation instead of reading an empty optional.
    EXPECT_TRUE(request.header("Referer").value_or("").starts_with("TRACE_iOS_"));
    EXPECT_FALSE(request.header("Authorization"));
    // The log has to carry the tracing id of the log-in, yet not the password in its raw form.
    EXPECT_TRUE(log().anyContains("tracing id (psw): "));
    EXPECT_FALSE(log().anyContains("p&w=%d y"));

    // A second log-in sends another device id.
    Waiter<RestResult<AuthToken>> again;
    RestControllerManager::requestToken("al ice+x", "p&w=%d y", base(), "app", again.callback(), options());
    ASSERT_TRUE(again.get().ok());
    // The requests were not cleared in between, so the list holds both log-ins in order and the
    // second is at index 1.
    const auto both = sent("/oauth/token");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(formFields(both[1].body).at("device_id"), deviceId);
}

// Only 401 means wrong credentials and becomes `invalid`, with the user name and the HTTP error
// beneath it. 400 and 403 stay plain HTTP errors, although the answer's body is the same for all
// three.
TEST_F(OAuthTest, PasswordGrantRefusalsMapToInvalidOnlyFor401AndNeverShowThePassword) {
    const std::string password = "Sup3r-Secret!";
    for (int status : {401, 400, 403}) {
        SCOPED_TRACE(status);
        route("POST", "/oauth/token", status, R"({"error":"invalid_grant"})");
        Waiter<RestResult<AuthToken>> done;
        RestControllerManager::requestToken("alice", password, base(), "app", done.callback(), options());
        auto result = done.get();
        ASSERT_FALSE(result.ok());
        const auto& error = result.error();
        if (status == 401) {
            ASSERT_EQ(error.kind(), BaseRestControllerError::Case::invalid);
            EXPECT_EQ(error.invalidValue()->username, "alice");
            EXPECT_EQ(error.invalidValue()->underlying->statusCode(), 401);
        } else {
            ASSERT_EQ(error.kind(), BaseRestControllerError::Case::http);
            EXPECT_EQ(error.statusCode(), status);
        }
        EXPECT_EQ(error.description().find(password), std::string::npos);
    }
    // Stands after the loop so that it covers what was logged by all three attempts.
    for (const auto& line : log().lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

// Each case is answered with status 200, so the body alone decides. A refresh lifetime of zero or
// less still makes a token, but one without a refresh expiration. A refresh token that is null or
// absent, or an empty body, makes the request fail.
TEST_F(OAuthTest, TokenAnswersThatAreNoTokens) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        bool refreshExpiration;
    };
    const std::vector<Case> cases = {
        {"refresh_expires_in 0", tokenAnswer("a", "r", 300, 0), true, false},
        {"refresh_expires_in negative", tokenAnswer("a", "r", 300, -5), true, false},
        {"refresh_token null", R"({"access_token":"a","token_type":"Bearer","refresh_token":null,"expires_in":1})", false, false},
        {"no refresh_token", R"({"access_token":"a","token_type":"Bearer","expires_in":1})", false, false},
        {"empty body", "", false, false},
    };
    // The client is used directly, without a manager, so no stored token, owner or recovery takes
    // part in the outcome.
    auto client = OAuthRestController::create(base(), std::nullopt, transport(), clock);
    AuthToken current = tokenExpiringIn(clock, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        route("POST", "/oauth/token", 200, c.body);
        Waiter<RestResult<AuthToken>> done;
        client->requestAuthToken(current, done.callback());
        auto result = done.get();
        ASSERT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(result.value().refreshExpiration.has_value(), c.refreshExpiration);
        } else {
            EXPECT_EQ(result.error().kind(), BaseRestControllerError::Case::underlying);
        }
    }
}

// Twenty threads ask at once with a token that ran out a second ago. A caller that comes while the
// refresh runs shares its result, and one that comes later finds the new token valid, so one grant
// is expected however the threads interleave.
TEST_F(OAuthTest, RefreshGrantSendsThreeFieldsAndIsRunOncePerExpiry) {
    route("POST", "/oauth/token", 200, tokenAnswer("acc2", "ref2"));
    auto owner = std::make_shared<Owner>();
    auto facade = manager(tokenExpiringIn(clock, -1), owner);

    constexpr int kCallers = 20;
    // Sized before the threads start and not resized afterwards, so the element each thread refers
    // to stays in place.
    std::vector<Waiter<RestResult<AuthToken>>> waiters(kCallers);
    std::vector<std::thread> threads;
    for (auto& waiter : waiters) threads.emplace_back([&] { facade->getToken(false, waiter.callback()); });
    // Joining only shows that the getToken calls have returned; the answers themselves are waited
    // for in the next loop.
    for (auto& thread : threads) thread.join();
    for (auto& waiter : waiters) {
        auto result = waiter.get();
        ASSERT_TRUE(result.ok()) << result.error().description();
        EXPECT_EQ(result.value().accessToken, "acc2");
    }
    const auto grants = sent("/oauth/token");
    ASSERT_EQ(grants.size(), 1u) << "one refresh for every concurrent caller";
    // Unlike the log-in, a refresh sends no device id. r0 is the refresh token that
    // tokenExpiringIn gives when none is named.
    EXPECT_EQ(grants[0].body, "grant_type=refresh_token&client_id=app&refresh_token=r0");
    EXPECT_FALSE(grants[0].header("Authorization"));
    EXPECT_TRUE(log().anyContains("tracing id (refresh): "));
    EXPECT_TRUE(log().anyContains("Will reload"));
    std::lock_guard lock(owner->mutex);
    ASSERT_EQ(owner->updates.size(), 1u);
    EXPECT_EQ(owner->updates[0].accessToken, "acc2");
    EXPECT_FALSE(facade->isTokenLocked());
}

TEST_F(OAuthTest, RefreshMarginAndValidTokens) {
    route("POST", "/oauth/token", 200, tokenAnswer("fresh", "r1"));
    auto owner = std::make_shared<Owner>();
    // No decodable lifetime: 10 s of margin.
    auto facade = manager(tokenExpiringIn(clock, 11), owner);
    Waiter<RestResult<AuthToken>> valid;
    facade->getToken(false, valid.callback());
    ASSERT_TRUE(valid.get().ok());
    EXPECT_EQ(valid.get().value().accessToken, "a0");
    EXPECT_TRUE(sent("/oauth/token").empty());
    EXPECT_FALSE(facade->isTokenLocked());

    // Of the 11 s left, 9 remain after this step. 11 is above the margin of 10, so the first call
    // got a0 without a request; 9 is below it, so the next call has to refresh although the token
    // has not expired yet.
    clock->advance(std::chrono::seconds(2));
    Waiter<RestResult<AuthToken>> due;
    facade->getToken(false, due.callback());
    ASSERT_TRUE(due.get().ok());
    EXPECT_EQ(due.get().value().accessToken, "fresh");
    EXPECT_EQ(sent("/oauth/token").size(), 1u);
}

TEST_F(OAuthTest, ConcurrentForcedCallersShareARotatedRefresh) {
    for (bool rotating : {true, false}) {
        SCOPED_TRACE(rotating ? "server rotates the refresh token" : "server keeps the refresh token");
        // Requests recorded in the first pass would otherwise be counted in the second.
        ASSERT_TRUE(server().clearRequests());
        route("POST", "/oauth/token", 200, tokenAnswer("acc", rotating ? "r-new" : "r0"));
        // The token has an hour to live, so only the `true` passed to getToken makes these calls
        // refresh.
        auto facade = manager(tokenExpiringIn(clock, 3600), std::make_shared<Owner>());
        Waiter<RestResult<AuthToken>> first, second;
        // Both take their earlier copy before either refresh ends.
        facade->getToken(true, first.callback());
        facade->getToken(true, second.callback());
        ASSERT_TRUE(first.get().ok());
        ASSERT_TRUE(second.get().ok());
        // When the first refresh replaces r0 by r-new, the second caller is served by it and one
        // grant is sent. When the server hands r0 back, the second caller sends a grant of its
        // own, which makes two.
        EXPECT_EQ(sent("/oauth/token").size(), rotating ? 1u : 2u);
    }
}

// The controllers reach one server with one trust: their requests share the
// manager's connections instead of each controller opening (and keeping
// open) connections of its own.
TEST_F(OAuthTest, TheManagersControllersShareTheirConnections) {
    route("GET", "/api/version", 200, R"({"apiVersion":3,"serverVersion":"7.1","buildInfos":"b42"})");
    route("GET", "/api/v1/auth-info", 200, R"({"sipServer":"sip.example","sipUserName":"u","sipPassword":"p","imServer":"im.example",)"
                                             R"("imUserName":"iu","imPassword":"ip","wsUrl":"wss://ws","attachmentServer":"att",)"
                                             R"("displayName":"Alice","customerId":42})");
    // An hour of lifetime keeps a token refresh out of the test; it would add a fifth request to
    // the four counted below.
    auto facade = manager(tokenExpiringIn(clock, 3600), std::make_shared<Owner>());
    for (int round = 0; round < 2; ++round) {
        // The second get() waits for the answer, so the requests follow one another. Sent side by
        // side, they could need more than one connection even when they share them.
        auto version = facade->maintainanceControllerRestController()->get().get();
        ASSERT_TRUE(version.ok()) << version.error().description();
        auto info = facade->authenticationInfoControllerRestController()->get().get();
        ASSERT_TRUE(info.ok()) << info.error().description();
    }
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 4u);
    std::set<std::string> peers;
    for (const auto& request : requests) peers.insert(request.peer);
    EXPECT_EQ(peers.size(), 1u) << "four requests, one after another, over " << peers.size() << " connections";
    // If the server reported no peers, four empty strings would also make a set of size one, so
    // the empty name is ruled out.
    EXPECT_FALSE(peers.contains(""));
}

// The controllers share one session. A long list's decode (a company's
// phone book takes several hundred ms) must not hold back another
// controller's answer, a token refresh above all, which every request
// waiting for a token waits for. The decode here waits (bounded) for the
// other answer, so it is under way while that answer arrives; a second
// answer of the decoding controller still waits for the first.
TEST_F(OAuthTest, ALongDecodeHoldsBackNoOtherControllersAnswer) {
    using namespace std::chrono_literals;
    route("GET", "/api/v1/phonebook-global", 200, "[]");
    for (const char* path : {"/oauth/token", "/api/version"}) {
        testsupport::HttpRoute late;
        // Comparing with a std::string compares the text; two const char pointers would be
        // compared by address.
        late.method = path == std::string("/oauth/token") ? "POST" : "GET";
        late.path = std::string("/velistorestservice") + path;
        late.body = path == std::string("/oauth/token") ? tokenAnswer("acc", "r1")
                                                        : R"({"apiVersion":3,"serverVersion":"7.1","buildInfos":"b"})";
        // Comes after the decoding controller's second answer.
        late.delayMs = 300;
        ASSERT_TRUE(server().setRoute(late));
    }
    using Done = std::function<void(bool)>;
    struct Case {
        const char* name;
        std::function<void(RestControllerManager&, Done)> send;
    };
    const std::vector<Case> cases{
        {"token refresh",
         [](RestControllerManager& facade, Done done) {
             // Forced, because the token still has an hour left and an unforced call would be
             // answered without a request.
             facade.getToken(true, [done](RestResult<AuthToken> token) { done(token.ok()); });
         }},
        {"another controller's read",
         [](RestControllerManager& facade, Done done) {
             facade.maintainanceControllerRestController()->get(
                 [done](RestResult<VersionResponseDTO> version) { done(version.ok()); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facade = manager(tokenExpiringIn(clock, 3600), std::make_shared<Owner>());
        auto phoneBook = facade->phoneBookGlobalControllerRestController();
        RestOperation list;
        list.pathTemplate = "/api/v1/phonebook-global";

        // What the callbacks and the decoder touch is held by shared_ptr and captured by value. A
        // failed ASSERT leaves the test body at once, while a decode or a callback may still be
        // running.
        auto decoding = std::make_shared<std::promise<void>>();
        auto decodingStarted = decoding->get_future();
        auto other = std::make_shared<std::promise<bool>>();
        // Both the decoder and the test wait for this result, which a plain std::future, readable
        // once, does not allow.
        std::shared_future<bool> otherDone = other->get_future().share();
        auto overtaken = std::make_shared<std::atomic<bool>>(false);
        auto order = std::make_shared<std::vector<std::string>>();
        auto orderMutex = std::make_shared<std::mutex>();
        // Writes down the order in which the answers are delivered. The mutex is needed because
        // the callbacks do not run on the test's thread.
        auto note = [order, orderMutex](std::string what) {
            std::lock_guard lock(*orderMutex);
            order->push_back(std::move(what));
        };
        Waiter<RestResult<std::string>> longList, secondList;
        phoneBook->performDecoded<std::string>(
            list,
            [note, done = longList.callback()](RestResult<std::string> result) {
                note("long");
                done(std::move(result));
            },
            [decoding, otherDone, overtaken](std::string_view body) -> CodingResult<std::string> {
                // Tells the test that the decode has begun, then holds the decode open until the
                // other answer is in. If that answer were stuck behind this decode, the wait would
                // end after 5 s with overtaken false, so the test fails instead of deadlocking.
                decoding->set_value();
                *overtaken = otherDone.wait_for(5s) == std::future_status::ready;
                return std::string(body);
            });
        // The other two requests go out only once the decode is under way; sent earlier, they
        // could be answered before it and prove nothing.
        ASSERT_EQ(decodingStarted.wait_for(20s), std::future_status::ready);
        // Asks the same controller again. Its answer comes in while the first is still being
        // decoded and has to wait, so "second" must be noted after "long".
        phoneBook->performRaw(list, [note, done = secondList.callback()](RestResult<std::string> result) {
            note("second");
            done(std::move(result));
        });
        c.send(*facade, [other](bool ok) { other->set_value(ok); });

        // Longer than the decoder's own 5 s wait, so an answer that was held back still arrives
        // here and the failure is reported by the check on overtaken.
        ASSERT_EQ(otherDone.wait_for(20s), std::future_status::ready);
        EXPECT_TRUE(otherDone.get());
        const auto first = longList.get();
        ASSERT_TRUE(first.ok()) << first.error().description();
        EXPECT_EQ(first.value(), "[]");
        ASSERT_TRUE(secondList.get().ok());
        EXPECT_TRUE(overtaken->load()) << "the answer waited for the decode to end";
        // Each callback notes its name before it completes its waiter, so once both waiters are
        // answered the list has both entries.
        std::lock_guard lock(*orderMutex);
        EXPECT_EQ(*order, (std::vector<std::string>{"long", "second"})) << "one controller's answers keep their order";
    }
}

// With no owner there is nobody to recover, so the refresh's own error reaches the caller. 400,
// 401 and 403 mean that the refresh token was refused; 500 says nothing about the token and stays
// an HTTP error.
TEST_F(OAuthTest, RefreshFailuresWithoutOwner) {
    struct Case {
        int status;
        BaseRestControllerError::Case expected;
    };
    for (const auto& c : std::vector<Case>{{400, BaseRestControllerError::Case::refreshTokenRejected},
                                           {401, BaseRestControllerError::Case::refreshTokenRejected},
                                           {403, BaseRestControllerError::Case::refreshTokenRejected},
                                           {500, BaseRestControllerError::Case::http}}) {
        SCOPED_TRACE(c.status);
        route("POST", "/oauth/token", c.status, R"({"error":"x"})");
        auto facade = RestControllerManager::create(base(), tokenExpiringIn(clock, -1), {}, options());
        Waiter<RestResult<AuthToken>> done;
        facade->getToken(false, done.callback());
        auto result = done.get();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.expected);
        EXPECT_EQ(result.error().statusCode(), c.status);
        // A failed refresh leaves the old token in place and the lock released, so a later call
        // can try again.
        EXPECT_EQ(facade->refreshToken().accessToken, "a0") << "the stored token stays";
        EXPECT_FALSE(facade->isTokenLocked());
    }
}

TEST_F(OAuthTest, ExpiredRefreshTokenSendsNothing) {
    auto token = tokenExpiringIn(clock, -1);
    // One second in the past on the manager's clock. The manager can tell from this alone that a
    // grant is pointless and fails without asking the server.
    token.refreshExpiration = clock->now() - std::chrono::duration<double>(1);
    auto facade = RestControllerManager::create(base(), token, {}, options());
    Waiter<RestResult<AuthToken>> done;
    facade->getToken(false, done.callback());
    auto result = done.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), BaseRestControllerError::Case::refreshTokenExpired);
    // Looks at requests to every path, not just the token endpoint.
    EXPECT_TRUE(sent().empty());
}

// The server refuses the refresh, the owner asks the manager for a token from inside the hook, and
// then supplies "relogged". That token has to reach the caller, be stored, and be reported to the
// owner once.
TEST_F(OAuthTest, RecoveryRunsOutsideTheLockAndItsTokenIsStored) {
    route("POST", "/oauth/token", 401, "");
    auto owner = std::make_shared<Owner>();
    owner->askManagerDuringRecovery = true;
    owner->recovered = tokenExpiringIn(clock, 3600, "relogged", "r9");
    auto facade = manager(tokenExpiringIn(clock, -1), owner);
    Waiter<RestResult<AuthToken>> done;
    facade->getToken(false, done.callback());
    auto result = done.get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result.value().accessToken, "relogged");
    EXPECT_TRUE(owner->innerAnswered.load()) << "a hook asking for a token must not wait on itself";
    std::lock_guard lock(owner->mutex);
    ASSERT_EQ(owner->recoveryErrors.size(), 1u);
    EXPECT_EQ(owner->recoveryErrors[0].kind(), BaseRestControllerError::Case::refreshTokenRejected);
    EXPECT_EQ(owner->recoveryErrors[0].statusCode(), 401);
    ASSERT_EQ(owner->updates.size(), 1u);
    EXPECT_EQ(facade->refreshToken().accessToken, "relogged");
}

// Twenty requests answered 401 at once while the refresh token is refused:
// one refresh grant and one recovery (a password log-in in the program), and
// every caller gets the recovery's outcome.
TEST_F(OAuthTest, ConcurrentForcedCallersShareOneRefreshAndOneRecovery) {
    for (const bool recovers : {true, false}) {
        SCOPED_TRACE(recovers ? "recovery logs in" : "recovery fails");
        ASSERT_TRUE(server().clearRequests());
        route("POST", "/oauth/token", 401, "");
        auto owner = std::make_shared<Owner>();
        // Keeps the recovery open for 300 ms so that the twenty calls made below find it still
        // running.
        owner->answerDelay = std::chrono::milliseconds(300);
        if (recovers) owner->recovered = tokenExpiringIn(clock, 3600, "relogged", "r9");
        auto facade = manager(tokenExpiringIn(clock, 3600), owner);
        std::vector<Waiter<RestResult<AuthToken>>> callers(20);
        for (auto& caller : callers) facade->getToken(true, caller.callback());
        for (auto& caller : callers) {
            auto result = caller.get();
            if (recovers) {
                ASSERT_TRUE(result.ok()) << result.error().description();
                EXPECT_EQ(result.value().accessToken, "relogged");
            } else {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error().kind(), BaseRestControllerError::Case::refreshTokenRejected);
            }
        }
        // Holds for the failing recovery as well: the stored refresh token is then unchanged, and
        // the waiting callers still take over the failure instead of each sending a grant.
        EXPECT_EQ(sent("/oauth/token").size(), 1u);
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->recoveryErrors.size(), 1u);
    }
}

// A recovery hook that never answers: its callers fail after the time-out,
// and the next refresh runs as usual.
TEST_F(OAuthTest, ARecoveryThatNeverAnswersTimesOut) {
    route("POST", "/oauth/token", 401, "");
    auto owner = std::make_shared<Owner>();
    owner->neverAnswer = true;
    auto facade = manager(tokenExpiringIn(clock, 3600), owner);
    Waiter<RestResult<AuthToken>> first;
    facade->getToken(true, first.callback());
    // Waits in real time, at most 400 times 10 ms or about 4 s, until the hook has been reached,
    // so that the recovery is under way before the fake clock is moved.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard lock(owner->mutex);
            if (!owner->held.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Waiter<RestResult<AuthToken>> waiting;
    // Joins the recovery that is already pending; the single grant counted further down shows that
    // it starts no refresh of its own.
    facade->getToken(true, waiting.callback());
    // Gives a wrong early answer real time to show up before both callers are checked as still
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(first.ready());
    EXPECT_FALSE(waiting.ready());

    // The time-out is 60 s on the timer clock: at 59 s the first caller must still be waiting, and
    // the one second added next releases both.
    timers->advance(std::chrono::seconds(59));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(first.ready());
    timers->advance(std::chrono::seconds(1));
    for (auto* caller : {&first, &waiting}) {
        auto result = caller->get();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), BaseRestControllerError::Case::underlying);
    }
    EXPECT_EQ(sent("/oauth/token").size(), 1u);

    // The late answer changes nothing; the next refresh works.
    {
        std::lock_guard lock(owner->mutex);
        owner->held.front()(tokenExpiringIn(clock, 3600, "late", "r-late"));
    }
    route("POST", "/oauth/token", 200, tokenAnswer("acc2", "r2"));
    Waiter<RestResult<AuthToken>> next;
    facade->getToken(true, next.callback());
    auto result = next.get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result.value().accessToken, "acc2");
    // Neither the token from the late answer nor the one before it is left in the store.
    EXPECT_EQ(facade->refreshToken().accessToken, "acc2");
}

// The owner offers another token just before the refresh. The grant must carry r-injected in place
// of r0, while the owner is told only of acc3, the token that came back.
TEST_F(OAuthTest, InjectedTokenIsPresentedButNotStored) {
    route("POST", "/oauth/token", 200, tokenAnswer("acc3", "r3"));
    auto owner = std::make_shared<Owner>();
    owner->injected = tokenExpiringIn(clock, -1, "a-injected", "r-injected");
    auto facade = manager(tokenExpiringIn(clock, -1), owner);
    Waiter<RestResult<AuthToken>> done;
    facade->getToken(false, done.callback());
    ASSERT_TRUE(done.get().ok());
    const auto grants = sent("/oauth/token");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(formFields(grants[0].body).at("refresh_token"), "r-injected");
    std::lock_guard lock(owner->mutex);
    ASSERT_EQ(owner->updates.size(), 1u);
    EXPECT_EQ(owner->updates[0].accessToken, "acc3");
}

TEST_F(OAuthTest, LogOutRefreshesADueTokenThenRevokesIt) {
    route("POST", "/oauth/token", 200, tokenAnswer("acc4", "r4"));
    route("DELETE", "/api/v1/oauth-token", 204, "");
    auto owner = std::make_shared<Owner>();
    // Five seconds left is inside the 10 s margin, so the token counts as due and is refreshed
    // before it is used to log out.
    auto facade = manager(tokenExpiringIn(clock, 5), owner);
    Waiter<RestResult<Unit>> done;
    facade->deleteToken(done.callback());
    auto result = done.get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    const auto revocations = sent("/api/v1/oauth-token");
    ASSERT_EQ(revocations.size(), 1u);
    EXPECT_EQ(revocations[0].method, "DELETE");
    // The revocation has to present the token just fetched, not the due one it replaced.
    EXPECT_EQ(revocations[0].header("Authorization"), "Bearer acc4");
    EXPECT_FALSE(revocations[0].header("Referer"));

    // acc4 is not due, so the second log-out goes straight to the server. Its 401 is handed to the
    // caller as it is; the one grant counted below is still that of the first log-out.
    route("DELETE", "/api/v1/oauth-token", 401, "");
    Waiter<RestResult<Unit>> refused;
    facade->deleteToken(refused.callback());
    auto failure = refused.get();
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error().kind(), BaseRestControllerError::Case::http);
    EXPECT_EQ(failure.error().statusCode(), 401);
    EXPECT_EQ(sent("/oauth/token").size(), 1u) << "no re-authentication on a refused revocation";
}

TEST_F(OAuthTest, CredentialsNeverTravelOverPlainHttpToARemoteHost) {
    // Filled through a reference captured by the callback. This works because the refusal is
    // delivered before requestToken returns, and the assertion that follows depends on that.
    std::optional<RestResult<AuthToken>> early;
    RestControllerManager::requestToken("alice", "pw", "http://pbx.example/velistorestservice", "app",
                                        [&](RestResult<AuthToken> r) { early = std::move(r); });
    ASSERT_TRUE(early) << "refused before anything is sent";
    ASSERT_FALSE(early->ok());
    ASSERT_EQ(early->error().kind(), BaseRestControllerError::Case::underlying);
    EXPECT_EQ(early->error().underlyingValue()->domain, UnderlyingError::Domain::insecureTransport);

    // The same rule is checked on the refresh path, where the refresh token is the secret at
    // stake. The answer is waited for here, so it may also come later.
    auto client = OAuthRestController::create("http://pbx.example/velistorestservice");
    Waiter<RestResult<AuthToken>> refresh;
    client->requestAuthToken(tokenExpiringIn(clock, 0), refresh.callback());
    EXPECT_EQ(refresh.get().error().underlyingValue()->domain, UnderlyingError::Domain::insecureTransport);
}

TEST_F(OAuthTest, TokenPathJoinsTheBasePathAsText) {
    std::optional<RestResult<AuthToken>> early;
    // The space in the host makes the joined URL invalid, so the call fails before a connection is
    // tried, again by the time requestToken returns.
    RestControllerManager::requestToken("alice", "pw", "https://exa mple", "app",
                                        [&](RestResult<AuthToken> r) { early = std::move(r); });
    ASSERT_TRUE(early);
    EXPECT_EQ(early->error().kind(), BaseRestControllerError::Case::malformedURL);
    EXPECT_TRUE(log().anyContains("malformed url"));
}

TEST_F(OAuthTest, TokenAssignmentTellsTheOwnerOnlyOfChanges) {
    auto owner = std::make_shared<Owner>();
    auto token = tokenExpiringIn(clock, 60);
    auto facade = manager(token, owner);
    // Assigning an equal token must not reach the owner. The second assignment differs in its
    // scope alone and must, so a comparison of just the access tokens would miss it.
    facade->setRefreshToken(token);
    token.scope = "x";
    facade->setRefreshToken(token);
    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->updates.size(), 1u);
    // Both accessors have to return the same controller, not two equal ones.
    EXPECT_EQ(facade->restControllerWithAuthentication(), facade->agentControllerRestController());
}

}  // namespace
}  // namespace velisto::testing
