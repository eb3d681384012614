#pragma once
// The HTTPS stand-in for the PBX REST API (tests/support/rest_test_server.py)
// on a free port on 127.0.0.1, with the TestCa server certificate.
//
// It answers from routes (method, path, optional query parameters ->
// status, headers, body), given in a JSON file at start or set while it
// runs, and records every request so a test can check what was sent.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class TestCa;

struct HttpRoute {
    // "*" matches any method.
    std::string method = "GET";
    // Exact path; a trailing '*' matches every path with that prefix.
    std::string path;
    // Query parameters the request must carry with these values.
    std::map<std::string, std::string> query;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // Any bytes.
    std::string body;
    // The answer starts this much later (at most 60 s).
    int delayMs = 0;
    // The connection closes without any answer.
    bool close = false;
    // A file store under the path: a PUT keeps its body by request path (and
    // answers `status`), a GET returns the kept body (404 when none).
    bool store = false;
    // A header every request but GET and HEAD must carry with this value, else 401.
    std::optional<std::pair<std::string, std::string>> requiredHeader{};
    // On a prefix route: "{queueId}/agentStatus/{STATUS}" below the prefix
    // sets that queue's "agentStatus" in the JSON list answered by the GET
    // route of this path and (with a 2xx status) answers the changed queue;
    // another status answers `body` and changes nothing.
    std::optional<std::string> agentStatusOf{};
    // Above 0: the whole answer goes out a byte at a time at this rate.
    int dripBytesPerSecond = 0;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    // The raw query string, without '?'.
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // False when no route matched (the server answered 404).
    bool routed = true;
    // The client's address and port: requests with the same one came over
    // one connection.
    std::string peer;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

class RestTestServer {
public:
    struct Options {
        // Initial routes: a JSON list of route objects (see the script).
        std::filesystem::path routesFile;
    };

    static Result<std::unique_ptr<RestTestServer>> start(const TestCa& ca, Options options);
    static Result<std::unique_ptr<RestTestServer>> start(const TestCa& ca) { return start(ca, Options{}); }

    // "https://localhost:PORT"
    std::string baseUrl() const;
    std::uint16_t port() const { return port_; }
    const std::filesystem::path& caFile() const { return caFile_; }

    // Adds the route, replacing one with the same method, path and query.
    Status setRoute(const HttpRoute& route);
    // Adds the routes of a JSON list in the routes file's form (conditions
    // on headers and form fields included, see the script).
    Status setRoutesJson(const std::string& routes);
    Status clearRoutes();
    // Every request received so far (control calls excluded), oldest first.
    Result<std::vector<RecordedRequest>> requests();
    Status clearRequests();

    ChildProcess& process() { return *process_; }
    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    explicit RestTestServer(TempDir dir) : dir_(std::move(dir)) {}
    Status control(const std::string& method, const std::string& what, const std::string& body,
                   std::string* answer = nullptr);

    TempDir dir_;
    std::filesystem::path caFile_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
