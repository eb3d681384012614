/*
 * Pins down how a server string is split and joined: replacing a port, reading the present one,
 * and building a service's base URL from endpoint type, server and mode. Inputs are literals and
 * the tests share no state, so they can run in any order. Bracketed and bare IPv6 addresses run
 * through the tables because their colons look like port separators.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VIDodidOvar/Endpoint.h"

namespace vidodidovar {
namespace {

TEST(Endpoint, ReplacePortTable) {
    // A bare "::1" gains brackets, since with ":5061" simply appended the port would read as one
    // more address group. An empty port still replaces the old one and keeps the colon, so
    // "h:5060" becomes "h:".
    struct Case {
        const char* server;
        const char* port;
        const char* expected;
    } cases[] = {
        {"h:5060", "5061", "h:5061"},
        {"h", "5061", "h:5061"},
        {"h:5060", "", "h:"},
        {"[::1]", "5061", "[::1]:5061"},
        {"[::1]:5060", "5061", "[::1]:5061"},
        {"::1", "5061", "[::1]:5061"},
        {"fe80::1:2", "443", "[fe80::1:2]:443"},
        {"", "5061", ":5061"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace(c.server, c.port), c.expected) << c.server;
}

TEST(Endpoint, CurrentPortTable) {
    // No port and an empty port are different answers: "h" gives nullopt, "h:" gives an empty
    // string. The last group of "::1" is not taken for a port.
    struct Case {
        const char* server;
        std::optional<std::string> port;
    } cases[] = {
        {"h:5060", "5060"}, {"h", std::nullopt},       {"[::1]", std::nullopt},
        {"[::1]:5060", "5060"}, {"::1", std::nullopt}, {"h:", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(currentPort(c.server), c.port) << c.server;
}

TEST(Endpoint, BaseUrls) {
    // Leaving the mode out gives https.
    EXPECT_EQ(endpoint(EndpointType::rest, "pbx.example.org:8080"),
              "https://pbx.example.org:8080/velistorestservice");
    EXPECT_EQ(endpoint(EndpointType::rpc, "h:8080", HTTPMode::http), "https://h:8080");
    EXPECT_EQ(endpoint(EndpointType::rpc, "h:8080", HTTPMode::https), "https://h:8080");
    // the setting's scheme is used as it stands; refusing credentials over
    // plain http is the REST client's job
    EXPECT_EQ(endpoint(EndpointType::rest, "localhost:8080", HTTPMode::http),
              "http://localhost:8080/velistorestservice");
    EXPECT_EQ(endpoint(EndpointType::rest, "127.0.0.1", HTTPMode::http), "http://127.0.0.1/velistorestservice");
    EXPECT_EQ(endpoint(EndpointType::rest, "[::1]:80", HTTPMode::http), "http://[::1]:80/velistorestservice");
    EXPECT_EQ(endpoint(EndpointType::rest, "h:8080", HTTPMode::http), "http://h:8080/velistorestservice");
}

TEST(Endpoint, HttpModeRawValues) {
    EXPECT_EQ(httpModeFromRawValue("https"), HTTPMode::https);
    EXPECT_EQ(httpModeFromRawValue("http"), HTTPMode::http);
    EXPECT_EQ(httpModeFromRawValue("HTTPS"), std::nullopt);
    EXPECT_EQ(rawValue(kAllHTTPModes[0]), "http");
    EXPECT_EQ(rawValue(kAllHTTPModes[1]), "https");
    EXPECT_EQ(hostOf("[fe80::1]:5060"), "fe80::1");
    static_assert(isMacIdiom());
}

}  // namespace
}  // namespace vidodidovar
