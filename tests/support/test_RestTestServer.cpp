/*
 * Starts an HTTPS test server, sends it requests and compares both the answers and what the server
 * recorded. The CA is made once for the suite, while each test gets its own server, started from a
 * file with one route. Tests change the answers through setRoute and clearRoutes and read or empty
 * the record through requests and clearRequests. They take a trusting request from get, alter it
 * where needed and send it with performHttpRequest.
 */
#include <gtest/gtest.h>

#include "testsupport/HttpRequest.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

using testsupport::HttpRequest;
using testsupport::HttpRoute;
using testsupport::performHttpRequest;
using testsupport::RestTestServer;

namespace {

class RestTestServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        // release hands the CA to a raw static pointer, so TearDownTestSuite has to delete it. If
        // creation failed, the ASSERT above has already returned and ca_ stays null.
        ca_ = std::move(ca).value().release();
    }
    static void TearDownTestSuite() {
        delete ca_;
        ca_ = nullptr;
    }

    // A fresh server per test, so recorded requests and routes start clean.
    void SetUp() override {
        // Turns a CA that could not be made into a test failure here, before *ca_ is dereferenced
        // below.
        ASSERT_NE(ca_, nullptr);
        auto routes = testsupport::TempDir::create("routes");
        ASSERT_TRUE(routes) << routes.error();
        routesDir_.emplace(std::move(routes).value());
        // The body is JSON text inside a JSON string, hence the escaped quotes; a client receives
        // {"state":"up"}.
        ASSERT_TRUE(testsupport::writeTextFile(
            routesDir_->file("routes.json"),
            R"([{"method": "GET", "path": "/api/v1/status", "status": 200,
                 "headers": {"Content-Type": "application/json"}, "body": "{\"state\":\"up\"}"}])"));
        RestTestServer::Options options;
        options.routesFile = routesDir_->file("routes.json");
        auto server = RestTestServer::start(*ca_, options);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(server).value();
    }

    // Fills in the URL and the server's own CA and leaves the rest at its defaults. Needs server_,
    // so it can be called once SetUp has succeeded.
    HttpRequest get(const std::string& pathAndQuery) const {
        HttpRequest r;
        r.url = server_->baseUrl() + pathAndQuery;
        r.caFile = server_->caFile();
        return r;
    }

    static testsupport::TestCa* ca_;
    // Declared before server_, so it is destroyed after it and the routes file outlasts the server
    // that was started from it.
    std::optional<testsupport::TempDir> routesDir_;
    std::unique_ptr<RestTestServer> server_;
};

testsupport::TestCa* RestTestServerTest::ca_ = nullptr;

TEST_F(RestTestServerTest, ServesTheStartRouteToATrustingClientAndRecordsIt) {
    auto request = get("/api/v1/status?verbose=1");
    request.headers = {{"Authorization", "Bearer token-1"}};
    auto response = performHttpRequest(request);
    ASSERT_TRUE(response) << response.error() << server_->logTail();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"state":"up"})");

    // The server is the same, but the client trusts a root that did not sign its certificate. The
    // result must be an error, not a response with some status.
    auto foreign = get("/api/v1/status");
    foreign.caFile = ca_->foreignCaCertFile();
    auto refused = performHttpRequest(foreign);
    EXPECT_FALSE(refused);

    auto seen = server_->requests();
    ASSERT_TRUE(seen) << seen.error();
    ASSERT_EQ(seen->size(), 1u) << "the refused handshake must not be recorded";
    const auto& r = seen->front();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/api/v1/status");
    // The target is split at the question mark: "/api/v1/status" is the path, "verbose=1" the
    // query without its mark.
    EXPECT_EQ(r.query, "verbose=1");
    // Sent as "Authorization" and looked up in lower case, so header names must match without
    // regard to case.
    EXPECT_EQ(r.header("authorization"), "Bearer token-1");
}

TEST_F(RestTestServerTest, RoutesSetAtRunTimeMatchByMethodPathAndQuery) {
    // page2 and any share method and path. A request with page=2 fits both and must get the more
    // specific page2; page=3 or no query at all falls to any.
    HttpRoute page2{"GET", "/api/v1/users", {{"page", "2"}}, 200, {}, "second page"};
    HttpRoute any{"GET", "/api/v1/users", {}, 200, {}, "first page"};
    HttpRoute created{"POST", "/api/v1/users", {}, 201, {{"Location", "/api/v1/users/7"}}, "{}"};
    // The star as method fits any method, and the one ending the path covers further slashes too:
    // DELETE /files/a/b.txt is answered by this route.
    HttpRoute prefix{"*", "/files/*", {}, 200, {}, "file"};
    for (const auto* route : {&page2, &any, &created, &prefix}) {
        ASSERT_TRUE(server_->setRoute(*route));
    }
    struct Case {
        const char* method;
        const char* target;
        long status;
        // Null where the body is not compared, as for the 404 answers.
        const char* body;
    } cases[] = {
        {"GET", "/api/v1/users?page=2", 200, "second page"},
        {"GET", "/api/v1/users?page=3", 200, "first page"},
        {"GET", "/api/v1/users", 200, "first page"},
        {"POST", "/api/v1/users", 201, "{}"},
        {"DELETE", "/files/a/b.txt", 200, "file"},
        {"PUT", "/api/v1/users", 404, nullptr},
        {"GET", "/api/v2/unknown", 404, nullptr},
    };
    for (const auto& c : cases) {
        auto request = get(c.target);
        request.method = c.method;
        auto response = performHttpRequest(request);
        ASSERT_TRUE(response) << c.method << " " << c.target << ": " << response.error();
        EXPECT_EQ(response->status, c.status) << c.method << " " << c.target;
        if (c.body != nullptr) {
            EXPECT_EQ(response->body, c.body) << c.method << " " << c.target;
        }
    }

    // Setting the same method, path and query again replaces the route.
    page2.body = "second page, new";
    ASSERT_TRUE(server_->setRoute(page2));
    auto replaced = performHttpRequest(get("/api/v1/users?page=2"));
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(replaced->body, "second page, new");

    // The request below was answered with "first page" before, so its 404 shows that the routes
    // are gone.
    ASSERT_TRUE(server_->clearRoutes());
    auto cleared = performHttpRequest(get("/api/v1/users"));
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(cleared->status, 404);
}

TEST_F(RestTestServerTest, RecordsRequestBodiesExactly) {
    ASSERT_TRUE(server_->setRoute({"POST", "/upload", {}, 204, {}, ""}));
    // The explicit length keeps the zero byte after "binary", where a plain C string would end. It
    // also takes in the literal's closing zero: 6 + 1 + 2 + 5 + 1 = 15.
    const std::string body("binary\0\xff\xfe data", 15);
    auto request = get("/upload");
    request.method = "POST";
    request.body = body;
    request.headers = {{"Content-Type", "application/octet-stream"}};
    auto response = performHttpRequest(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 204);

    auto seen = server_->requests();
    ASSERT_TRUE(seen) << seen.error();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().body, body);
    EXPECT_EQ(seen->front().header("Content-Type"), "application/octet-stream");

    // Emptying the record leaves the server running: the next call still succeeds and returns an
    // empty list.
    ASSERT_TRUE(server_->clearRequests());
    auto none = server_->requests();
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

TEST_F(RestTestServerTest, BadRoutesAreRefusedWithAReason) {
    HttpRoute noPath{"GET", "", {}, 200, {}, ""};
    auto status = server_->setRoute(noPath);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("path"), std::string::npos) << status.error();
    // 42 lies below 100, the smallest HTTP status code.
    HttpRoute badStatus{"GET", "/x", {}, 42, {}, ""};
    EXPECT_FALSE(server_->setRoute(badStatus));
}

}  // namespace
