/*
 * Drives a Python HTTPS server that answers with routes set by the test and records the requests
 * it gets. start() copies the certificates into a temporary folder, spawns the script and learns
 * its port from a file the script writes. After that everything goes through control(), which
 * sends HTTPS requests to paths under /__control/ on the same port: JSON for routes goes in, and
 * the recorded requests come back as a JSON list. Bodies cross in base64 in both directions, so
 * arbitrary bytes survive the JSON.
 */
#include "testsupport/RestTestServer.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <strings.h>

#include <cstdlib>

#include "Readiness.h"
#include "testsupport/HttpRequest.h"
#include "testsupport/Ports.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

namespace testsupport {

namespace {

std::string decodeBase64(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // Four characters give three bytes, and the spare three leave room for a length that is not a
    // multiple of four.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Malformed text gives an empty result, which callers cannot tell from an empty body.
    if (len < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(len);
    // For "TWE=" the decoder reports 3 bytes; the one padding sign takes off 1 and leaves "Ma".
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) {
        --size;
    }
    out.resize(size);
    return out;
}

std::string encodeBase64(const std::string& bytes) {
    // Each started group of three bytes becomes four characters, and EVP_EncodeBlock also writes a
    // terminating zero. Two bytes need 4 * 1 + 1 = 5; the call returns 4 and the resize below
    // drops the zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
    return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Header names compare without regard to case. The lengths must match first, or a name
        // would also match a longer one that begins with it. When a header was sent more than
        // once, the first value is returned.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::string RestTestServer::baseUrl() const {
    return "https://localhost:" + std::to_string(port_);
}

Result<std::unique_ptr<RestTestServer>> RestTestServer::start(const TestCa& ca, Options options) {
    auto dir = TempDir::create("rest");
    if (!dir) {
        return Error{dir.error()};
    }
    std::unique_ptr<RestTestServer> server(new RestTestServer(std::move(dir).value()));
    const auto& d = server->dir_;
    std::error_code ec;
    // The server works on copies in its own folder, and control() verifies against the copied CA
    // file. The error_code form of copy_file turns a failure into an Error instead of an
    // exception.
    for (const auto& [from, to] : {std::pair{ca.serverKeyFile(), d.file("server.key")},
                                   std::pair{ca.serverCertFile(), d.file("server.pem")},
                                   std::pair{ca.caCertFile(), d.file("ca.pem")}}) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            return Error{"RestTestServer: cannot copy " + from.string() + ": " + ec.message()};
        }
    }
    server->caFile_ = d.file("ca.pem");

    // The script binds port 0 itself and reports the port through a file,
    // so there is no port race to lose.
    const auto portFile = d.file("port");
    ChildProcess::Options run;
    run.program = python3().string();
    run.args = {supportFile("rest_test_server.py").string(), "--cert", d.file("server.pem").string(),
                "--key", d.file("server.key").string(), "--port-file", portFile.string()};
    if (!options.routesFile.empty()) {
        run.args.insert(run.args.end(), {"--routes", options.routesFile.string()});
    }
    run.env["PYTHONUNBUFFERED"] = "1";
    run.env["PYTHONDONTWRITEBYTECODE"] = "1";
    run.workDir = d.path();
    run.logDir = d.path();
    run.name = "rest_test_server";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) {
        return Error{"RestTestServer: " + child.error() + " (Debian package python3)"};
    }
    server->process_ = std::move(child).value();
    auto ready = detail::waitUntil(
        *server->process_,
        [&] {
            const std::string text = readTextFile(portFile);
            // As long as the port file has no content, the server counts as not ready and the poll
            // goes on.
            if (text.empty()) {
                return false;
            }
            const long port = std::strtol(text.c_str(), nullptr, 10);
            // strtol gives 0 for text without a leading number, so that also means "not yet". The
            // check keeps the cast to 16 bits below from wrapping: 65536 would become 0.
            if (port <= 0 || port > 65535) {
                return false;
            }
            // Stored on each poll, before the connection is tried. baseUrl() is therefore
            // meaningful only after start() has succeeded.
            server->port_ = static_cast<std::uint16_t>(port);
            return waitForTcpPort("127.0.0.1", server->port_, std::chrono::milliseconds(0));
        },
        detail::kStartTimeout);
    if (!ready) {
        return Error{"RestTestServer did not start: " + ready.error()};
    }
    return server;
}

// Each control call passes through here. A transport failure is reported with the server's log
// tail, any status other than 200 with the response body. `answer` may be null and is written only
// on success.
Status RestTestServer::control(const std::string& method, const std::string& what, const std::string& body,
                               std::string* answer) {
    HttpRequest request;
    request.method = method;
    request.url = baseUrl() + "/__control/" + what;
    request.caFile = caFile_;
    request.body = body;
    request.reuseConnection = true;
    if (!body.empty()) {
        request.headers = {{"Content-Type", "application/json"}};
    }
    auto response = performHttpRequest(request);
    if (!response) {
        return Error{"RestTestServer control: " + response.error() + "\n" + logTail()};
    }
    if (response->status != 200) {
        return Error{"RestTestServer control " + method + " " + what + ": HTTP " +
                     std::to_string(response->status) + " " + response->body};
    }
    if (answer != nullptr) {
        *answer = std::move(response->body);
    }
    return {};
}

Status RestTestServer::setRoute(const HttpRoute& route) {
    // An object keeps one value per name, so a header given twice in the route is served with the
    // last value only.
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : route.headers) {
        headers[name] = value;
    }
    nlohmann::json json = {{"method", route.method}, {"path", route.path},     {"query", route.query},
                           {"status", route.status}, {"headers", headers},
                           {"delay_ms", route.delayMs}, {"drip_bps", route.dripBytesPerSecond},
                           {"close", route.close}, {"store", route.store}};
    // Two plain strings in braces become a JSON list, [name, value], not an object. Both this key
    // and the next are left out when unset.
    if (route.requiredHeader) json["require_header"] = {route.requiredHeader->first, route.requiredHeader->second};
    if (route.agentStatusOf) json["agent_status_of"] = *route.agentStatusOf;
    // The body travels as base64, so any bytes (not only UTF-8) can be served.
    json["body_base64"] = encodeBase64(route.body);
    return control("POST", "routes", json.dump());
}

// The text is sent as it is, without parsing, to the same endpoint as setRoute(); broken JSON
// shows up only in the server's answer.
Status RestTestServer::setRoutesJson(const std::string& routes) { return control("POST", "routes", routes); }

Status RestTestServer::clearRoutes() {
    return control("DELETE", "routes", "");
}

Status RestTestServer::clearRequests() {
    return control("DELETE", "requests", "");
}

Result<std::vector<RecordedRequest>> RestTestServer::requests() {
    std::string answer;
    if (auto s = control("GET", "requests", "", &answer); !s) {
        return Error{s.error()};
    }
    // Parsing without exceptions gives a discarded value for bad JSON. That is not an array
    // either, so the check below covers both cases.
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    if (!json.is_array()) {
        return Error{"RestTestServer: recorded requests are not a JSON list: " + answer};
    }
    std::vector<RecordedRequest> out;
    for (const auto& item : json) {
        if (!item.is_object()) {
            continue;
        }
        RecordedRequest r;
        // Fields that are absent take the given default; note that `routed` is then true.
        r.method = item.value("method", "");
        r.path = item.value("path", "");
        r.query = item.value("query", "");
        r.routed = item.value("routed", true);
        r.peer = item.value("peer", "");
        // The exact bytes travel base64-encoded; "body" is only a readable copy of a text body.
        r.body = decodeBase64(item.value("body_base64", ""));
        // Headers come as a list of pairs, which keeps their order and repeated names. Entries
        // that are not two strings are skipped without an error.
        for (const auto& pair : item.value("headers", nlohmann::json::array())) {
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
                r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace testsupport
