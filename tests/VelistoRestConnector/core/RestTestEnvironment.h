/*
 * Suites derived from RestServerTest share one CA, one server and one log capture, started by the
 * first suite that runs and kept in a function-local static. Before each test the routes, recorded
 * requests and captured lines are cleared, so tests see only their own traffic. A test registers
 * answers with route, points the code at base() with transport(), waits on a Waiter for the
 * completion, and then checks sent() and log(). The token helpers build the matching credentials
 * and token-endpoint answers.
 */
#pragma once
// One HTTPS test server and CA for the whole program, a log capture on the
// process logger, and small helpers to wait for completions.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

namespace velisto::testing {

class LogCapture final : public qvlogging::Destination {
public:
    LogCapture() : Destination("capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    // Stores the bare message and does not call the base implementation, so nothing is passed on
    // to output from here.
    void process(const qvlogging::LogDetails& details) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(details.message);
    }
    // Returns a copy made under the lock, so a caller can iterate while other threads go on
    // logging.
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    // Searches the copy from lines(). Taking m_mutex here as well would deadlock, since std::mutex
    // is not recursive.
    bool anyContains(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

protected:
    void output(const qvlogging::LogDetails&, std::string_view) override {}

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Members are destroyed in reverse order, so the server goes before the CA it was started from.
struct Shared {
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::RestTestServer> server;
    std::shared_ptr<LogCapture> log;
};

inline Shared& shared() {
    static Shared instance;
    return instance;
}

class RestServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& s = shared();
        // Later suites reuse the running server. After a failed start the pointer is still null,
        // so the next suite tries again.
        if (s.server) return;
        auto ca = testsupport::TestCa::create();
        ASSERT_TRUE(ca) << ca.error();
        s.ca = std::move(*ca);
        auto server = testsupport::RestTestServer::start(*s.ca);
        ASSERT_TRUE(server) << server.error();
        s.server = std::move(*server);
        s.log = std::make_shared<LogCapture>();
        qvlogging::LoggerProvider::shared()->add(s.log);
    }

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so server() is not dereferenced
        // while null.
        ASSERT_TRUE(shared().server);
        ASSERT_TRUE(server().clearRoutes());
        ASSERT_TRUE(server().clearRequests());
        log().clear();
    }

    testsupport::RestTestServer& server() { return *shared().server; }
    testsupport::TestCa& ca() { return *shared().ca; }
    LogCapture& log() { return *shared().log; }
    std::string base() { return server().baseUrl() + "/velistorestservice"; }
    RestTransportOptions transport() { return RestTransportOptions{ca().caCertFile()}; }

    // The path is relative to the service: "/x" is answered at "/velistorestservice/x".
    void route(std::string method, std::string path, int status, std::string body) {
        testsupport::HttpRoute r;
        r.method = std::move(method);
        r.path = "/velistorestservice" + path;
        r.status = status;
        r.body = std::move(body);
        ASSERT_TRUE(server().setRoute(r));
    }

    // An empty path returns all requests. A failed query is recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value.
    std::vector<testsupport::RecordedRequest> sent(const std::string& path = {}) {
        auto all = server().requests();
        EXPECT_TRUE(all) << all.error();
        std::vector<testsupport::RecordedRequest> matching;
        if (!all) return matching;
        for (auto& request : *all)
            if (path.empty() || request.path == "/velistorestservice" + path) matching.push_back(std::move(request));
        return matching;
    }
};

// A completion that can be waited for.
template <class T>
struct Waiter {
    // Shared because std::function needs a copyable callable and a promise can only be moved. It
    // also keeps the promise alive if the callback outlives the Waiter.
    std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
    std::shared_future<T> future = promise->get_future().share();

    // The callback may run once; a second set_value throws std::future_error.
    std::function<void(T)> callback() {
        auto p = promise;
        return [p](T value) { p->set_value(std::move(value)); };
    }
    bool ready() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    T get() {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "completion never came";
        return future.get();
    }
};

// Expiry is counted from the given clock, so negative seconds give a token that has already
// expired.
inline AuthToken tokenExpiringIn(const std::shared_ptr<WallClock>& clock, double seconds, std::string access = "a0",
                                 std::string refresh = "r0") {
    return AuthToken{std::move(access), "Bearer", std::move(refresh),
                     clock->now() + std::chrono::duration<double>(seconds), std::nullopt, std::nullopt, std::nullopt,
                     "app"};
}

// The tokens are inserted without JSON escaping, so they must not contain quotes or backslashes.
// With no refreshExpiresIn the member is left out instead of being sent as null.
inline std::string tokenAnswer(const std::string& access, const std::string& refresh, int expiresIn = 300,
                               std::optional<int> refreshExpiresIn = std::nullopt) {
    std::string body = R"({"access_token":")" + access + R"(","token_type":"Bearer","refresh_token":")" + refresh +
                       R"(","expires_in":)" + std::to_string(expiresIn);
    if (refreshExpiresIn) body += R"(,"refresh_expires_in":)" + std::to_string(*refreshExpiresIn);
    return body + R"(,"scope":"profile","session_state":"s1"})";
}

}  // namespace velisto::testing
