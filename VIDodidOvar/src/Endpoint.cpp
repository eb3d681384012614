/*
 * Builds service URLs and takes "host", "host:port" and IPv6 server strings apart. The number of
 * colons decides the reading: none is a bare host, one separates a port, and more mean an IPv6
 * address, where a port needs brackets.
 */
#include "VIDodidOvar/Endpoint.h"

#include <vector>

namespace vidodidovar {
namespace {

// Yields one part more than there are colons, so even an empty string gives one part and parts[0]
// exists.
std::vector<std::string_view> splitAtColons(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = s.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, colon - start));
        start = colon + 1;
    }
}

}  // namespace

std::string_view rawValue(HTTPMode mode) { return mode == HTTPMode::http ? "http" : "https"; }

std::optional<HTTPMode> httpModeFromRawValue(std::string_view raw) {
    if (raw == "http") return HTTPMode::http;
    if (raw == "https") return HTTPMode::https;
    return std::nullopt;
}

std::string endpoint(EndpointType type, std::string_view server, HTTPMode mode) {
    // The rpc type ignores the mode and gets no path.
    if (type == EndpointType::rpc) return "https://" + std::string(server);
    return std::string(rawValue(mode)) + "://" + std::string(server) + "/velistorestservice";
}

std::string replace(std::string_view server, std::string_view port) {
    const auto parts = splitAtColons(server);
    const std::string p(port);
    if (parts.size() == 2) return std::string(parts[0]) + ":" + p;
    if (parts.size() == 1) return std::string(server) + ":" + p;
    // At least two colons are present from here on, so front() and back() have a character to
    // read.
    const bool opens = server.front() == '[';
    if (opens && server.back() == ']') return std::string(server) + ":" + p;
    if (opens) {
        // "[::1]:80" is cut at its last colon, keeping "[::1]".
        const std::size_t lastColon = server.rfind(':');
        return std::string(server.substr(0, lastColon)) + ":" + p;
    }
    // A bare "::1" needs brackets first, giving "[::1]:443" for port 443.
    return "[" + std::string(server) + "]:" + p;
}

std::optional<std::string> currentPort(std::string_view server) {
    const auto parts = splitAtColons(server);
    // "host:" yields an empty string, not nullopt.
    if (parts.size() == 2) return std::string(parts[1]);
    if (parts.size() == 1) return std::nullopt;
    if (server.front() == '[' && server.back() != ']') return std::string(parts.back());
    return std::nullopt;
}

std::string hostOf(std::string_view server) {
    const auto parts = splitAtColons(server);
    if (parts.size() <= 2) return std::string(parts[0]);
    if (server.front() == '[') {
        const std::size_t close = server.find(']');
        // For "[::1]:80" the bracket closes at index 4, so three characters from index 1 give
        // "::1".
        return std::string(server.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(server);
}

}  // namespace vidodidovar
