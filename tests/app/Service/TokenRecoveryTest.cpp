// Token recovery of the service object's REST manager against the HTTPS test
// server: the stored password first, then the password page.

#include <atomic>

#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "framework/Keychain/RESTUserData.h"

namespace {

using apptest::pbx;
using apptest::route;
using apptest::serverHost;
using Service = app::QVServiceManager;
using namespace std::chrono_literals;

// Answers inside askForPassword itself, with whatever the test put in answer; nullopt stands for a
// page that was left without an entry. With present false it reports that no page can be shown.
struct RecordingPasswordPage final : app::PasswordPageLink {
    bool present = true;
    std::optional<std::string> answer;
    std::function<void()> beforeAnswer;
    // Atomic so that the test thread can read the count whichever thread the recovery asks from.
    std::atomic<int> asked{0};
    bool canPresent() override { return present; }
    void askForPassword(std::function<void(std::optional<std::string>)> completion) override {
        ++asked;
        // Runs before the completion, so a test can change the server's answer in time for the
        // password the completion hands over.
        if (beforeAnswer) beforeAnswer();
        completion(answer);
    }
};

// A test sets the token route and, where needed, a stored password, calls start() to build a
// service over an overdue login, then token() to force a recovery, and reads grants() to see what
// reached the server. The keyring user is ann, the username expected in a password grant.
class Recovery : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        ASSERT_TRUE(keychain->setDisplayUsername(std::string("ann")).ok());
    }

    // A stored login whose access token is due; its refresh token expired
    // (no refresh is tried) or still valid.
    void start(bool refreshExpired) {
        // The access token ran out an hour ago, so it cannot simply be handed back. The refresh
        // expiry lies an hour before or after now and decides whether a refresh grant comes first.
        auto token = apptest::validStoredToken();
        token.expires = framework::TokenDate::fromSystemTime(std::chrono::system_clock::now() - 1h);
        token.refreshExpiration =
            framework::TokenDate::fromSystemTime(std::chrono::system_clock::now() + (refreshExpired ? -1h : 1h));
        // Stored before the service is created below, so that the new service finds this login.
        ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(serverHost(), token)).ok());
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.passwordPage = page;
        service = Service::create(env);
        ASSERT_NE(service->restControllerManager(), nullptr);
        // Lets grants() count from here on; PageOutcomes calls start() once per row and relies on
        // it.
        ASSERT_TRUE(pbx().server->clearRequests());
    }

    velisto::RestResult<velisto::AuthToken> token() {
        // The result and its mutex are shared with the callback, so an answer that arrives after
        // the wait below has ended still writes to live memory.
        auto done = std::make_shared<std::optional<velisto::RestResult<velisto::AuthToken>>>();
        auto mutex = std::make_shared<std::mutex>();
        service->restControllerManager()->getToken(false, [done, mutex](velisto::RestResult<velisto::AuthToken> r) {
            {
                std::lock_guard lock(*mutex);
                *done = std::move(r);
            }
            platform::MainQueue::async([] {});  // wakes the pumping test thread
        });
        loop->runUntil([&] {
            std::lock_guard lock(*mutex);
            return done->has_value();
        });
        std::lock_guard lock(*mutex);
        // A wait that ended without an answer becomes an error result, so the caller does not read
        // an empty optional.
        if (!done->has_value()) return velisto::BaseRestControllerError::noData();
        return std::move(**done);
    }

    // Keeps the order in which the server recorded the requests, so index 0 is the first attempt.
    // If the record cannot be read the list is empty.
    std::vector<testsupport::RecordedRequest> grants() {
        std::vector<testsupport::RecordedRequest> found;
        auto requests = pbx().server->requests();
        if (requests)
            for (auto& r : *requests)
                if (r.path == std::string(apptest::kRestPrefix) + "/oauth/token") found.push_back(r);
        return found;
    }

    // In "grant_type=password&client_id=app", grant_type is found at 0 and the & at 19, so 19 - 0
    // - 10 - 1 = 8 characters from offset 11 give password; client_id has no & after it and runs
    // to the end. A missing name gives an empty string, and values are not percent-decoded.
    static std::string field(const std::string& body, const std::string& name) {
        const auto at = body.find(name + "=");
        if (at == std::string::npos) return {};
        const auto end = body.find('&', at);
        return body.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
    }

    std::shared_ptr<RecordingPasswordPage> page = std::make_shared<RecordingPasswordPage>();
    std::shared_ptr<Service> service;
};

TEST_F(Recovery, ExpiredRefreshUsesTheStoredPassword) {
    ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());
    ASSERT_TRUE(route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc2", "ref2")));
    start(true);
    auto result = token();
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result.value().accessToken, "acc2");
    EXPECT_EQ(page->asked, 0);
    const auto sent = grants();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0].body, "grant_type"), "password");
    EXPECT_EQ(field(sent[0].body, "client_id"), "app");
    EXPECT_EQ(field(sent[0].body, "username"), "ann");
    EXPECT_FALSE(field(sent[0].body, "device_id").empty());
    // The keyring holds the new token, for another process too.
    auto stored = makeKeychain()->restUserData(true);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->oAuthToken.accessToken, "acc2");
    EXPECT_EQ(stored->host(), serverHost());
}

TEST_F(Recovery, RefusedPasswordShowsThePageAndStoresTheEnteredOne) {
    ASSERT_TRUE(keychain->setUserPassword(std::string("old")).ok());
    ASSERT_TRUE(route("POST", "/oauth/token", 401, R"({"error":"invalid_grant"})"));
    start(false);
    page->answer = "new";
    // Turns the route from 401 to 200 while the page is open: by then the refresh and the stored
    // password have been refused, so the entered password is the first to be accepted.
    page->beforeAnswer = [] { (void)route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc3", "ref3")); };
    auto result = token();
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result.value().accessToken, "acc3");
    EXPECT_EQ(page->asked, 1);
    EXPECT_EQ(keychain->userPassword(), std::optional<std::string>("new"));
    const auto sent = grants();
    ASSERT_EQ(sent.size(), 3u);  // refresh, stored password, entered password
    EXPECT_EQ(field(sent[0].body, "grant_type"), "refresh_token");
    // The two password grants must go out under different device identifiers.
    EXPECT_NE(field(sent[1].body, "device_id"), field(sent[2].body, "device_id"));
}

TEST_F(Recovery, PageOutcomes) {
    struct Row {
        const char* name;
        std::optional<std::string> storedPassword;
        bool present;
        std::optional<std::string> entered;
        std::string error;
        int grantsSent;
    };
    const std::vector<Row> rows{
        {"no window", std::nullopt, false, std::nullopt, Service::kCannotShowUIText, 0},
        {"page left empty", std::nullopt, true, std::string(""), Service::kNoPasswordText, 0},
        {"page left", std::nullopt, true, std::nullopt, Service::kNoPasswordText, 0},
        {"empty stored password", std::string(""), true, std::nullopt, Service::kNoPasswordText, 0},
    };
    ASSERT_TRUE(route("POST", "/oauth/token", 401, "{}"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(keychain->setUserPassword(row.storedPassword).ok());
        page->present = row.present;
        page->answer = row.entered;
        // With the refresh token expired no refresh is sent, so a count of 0 grants means that no
        // password went out either.
        start(true);
        auto result = token();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().description().find(row.error), std::string::npos) << result.error().description();
        EXPECT_EQ(grants().size(), static_cast<std::size_t>(row.grantsSent));
    }
}

// A 500 is no refusal of the credentials: the recovery ends after the one refresh grant, although
// a stored password and a page are both at hand.
TEST_F(Recovery, ServerErrorIsNotRecovered) {
    ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());
    ASSERT_TRUE(route("POST", "/oauth/token", 500, "{}"));
    start(false);
    auto result = token();
    ASSERT_FALSE(result);
    EXPECT_EQ(grants().size(), 1u);
    EXPECT_EQ(page->asked, 0);
    EXPECT_EQ(capture->count("Will not Recover Token with from error"), 1);
}

TEST_F(Recovery, RefreshStartsFromATokenAnotherProcessStored) {
    ASSERT_TRUE(route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc4", "ref4")));
    start(false);
    auto other = apptest::validStoredToken();
    other.refreshToken = "refFromOtherProcess";
    other.expires = framework::TokenDate::fromSystemTime(std::chrono::system_clock::now() - 1h);
    // A second keychain object plays the other process. It writes after the service was built, so
    // the service has to read the store again before refreshing; otherwise the grant would carry
    // the token from start().
    auto otherProcess = makeKeychain();
    ASSERT_TRUE(otherProcess->updateRestUserData(std::make_shared<framework::RESTUserData>(serverHost(), other)).ok());
    auto result = token();
    ASSERT_TRUE(result) << result.error().description();
    const auto sent = grants();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0].body, "refresh_token"), "refFromOtherProcess");
}

TEST_F(Recovery, ServerRefusingEverythingSeesFewRequests) {
    ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());
    ASSERT_TRUE(route("POST", "/oauth/token", 401, "{}"));
    page->answer = "typed";
    start(false);
    EXPECT_FALSE(token());
    EXPECT_FALSE(token());
    // Two calls with at most three grants each give the ceiling of 6; fewer is allowed.
    EXPECT_LE(grants().size(), 6u);  // refresh, stored password, entered password: per call
    // The entered password was refused, so it must not replace the stored one.
    EXPECT_EQ(keychain->userPassword(), std::optional<std::string>("pw"));
}

}  // namespace
