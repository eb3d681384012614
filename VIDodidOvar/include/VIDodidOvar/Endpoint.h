#pragma once
// Service base URLs built from a server string, and port handling for
// server strings (host name, IPv4, bare or bracketed IPv6, optional port).
// Ports are text throughout; they are never parsed as numbers.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vidodidovar {

enum class EndpointType { rpc, rest };

// The scheme of the REST service (the setting "httpMode", default https).
enum class HTTPMode { http, https };
inline constexpr std::array<HTTPMode, 2> kAllHTTPModes{HTTPMode::http, HTTPMode::https};
std::string_view rawValue(HTTPMode mode);                       // "http", "https"
std::optional<HTTPMode> httpModeFromRawValue(std::string_view raw);  // exact, lower case only

// rest: "<mode>://<server>/velistorestservice"; rpc: "https://<server>".
// The server string is used unchanged. The REST client refuses to send
// credentials over plain http to a host other than this machine.
std::string endpoint(EndpointType type, std::string_view server, HTTPMode mode = HTTPMode::https);

// Adds or replaces the port: "h:5060" -> "h:<port>", "h" -> "h:<port>",
// "[::1]" and "::1" -> "[::1]:<port>", "[::1]:5060" -> "[::1]:<port>".
std::string replace(std::string_view server, std::string_view port);

// The port text of a server string: "h:5060" -> "5060", "h:" -> "",
// "[::1]:5060" -> "5060"; no value for "h", "[::1]" and a bare "::1".
std::optional<std::string> currentPort(std::string_view server);

// The host part of a server string, brackets removed.
std::string hostOf(std::string_view server);

// This desktop build always runs with the desktop user-interface idiom.
inline constexpr bool isMacIdiom() { return true; }

}  // namespace vidodidovar
