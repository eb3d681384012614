#pragma once
// A plain HTTPS request through libcurl, verifying the server against one CA
// file and the host name. The REST test server's control calls use it, and
// tests may use it to check a server independently of the code under test.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/Result.h"

namespace testsupport {

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Trusted roots; empty uses the system's.
    std::filesystem::path caFile;
    std::chrono::milliseconds timeout{10000};
    // Keeps the connection open for the next request of this kind to the
    // same server (one TLS handshake instead of one per request); for
    // requests whose connection the test does not look at.
    bool reuseConnection = false;
};

// A response of any status; an error when no response came (refused
// connection, failed TLS verification, time-out).
Result<HttpResponse> performHttpRequest(const HttpRequest& request);

}  // namespace testsupport
