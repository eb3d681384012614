/*
 * Turns server texts into hosts, hosts into socket addresses, and addresses into the source
 * addresses the kernel would send from. The steps are separate so that the one that may block on
 * name lookup can run apart from the route check, which is local and can be repeated on the same
 * addresses. Hosts or addresses that fail a step are left out, so a result may be shorter than its
 * input.
 */
#include "ServerRoutes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace sip::netdetail {

namespace {

// Host texts longer than a DNS name cannot name a host.
constexpr std::size_t kMaxHostLength = 253;

void appendAddresses(const std::string& host, bool resolveNames, std::vector<ServerAddress>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    // With AI_NUMERICHOST a name fails at once instead of being looked up, so it adds nothing.
    hints.ai_flags = resolveNames ? 0 : AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        ServerAddress address;
        std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        // connect() of a datagram socket wants a port; any will do.
        if (entry->ai_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&address.address)->sin_port = htons(9);
        } else {
            reinterpret_cast<sockaddr_in6*>(&address.address)->sin6_port = htons(9);
        }
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
}

}  // namespace

std::string serverHostOf(std::string_view server) {
    if (const auto scheme = server.find("://"); scheme != std::string_view::npos) {
        server.remove_prefix(scheme + 3);
    } else if (server.starts_with("sip:") || server.starts_with("sips:")) {
        server.remove_prefix(server.find(':') + 1);
    }
    server = server.substr(0, server.find_first_of("/;?#"));
    if (const auto at = server.rfind('@'); at != std::string_view::npos) server.remove_prefix(at + 1);
    if (server.starts_with('[')) {
        const auto close = server.find(']');
        if (close == std::string_view::npos) return {};
        server = server.substr(1, close - 1);
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        server = server.substr(0, server.find(':'));
    }
    if (server.size() > kMaxHostLength) return {};
    return std::string(server);
}

std::vector<ServerAddress> resolveServerHosts(const std::vector<std::string>& hosts, bool resolveNames) {
    std::vector<ServerAddress> addresses;
    for (const auto& given : hosts) {
        if (given.empty()) continue;
        std::string host = given;
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Compared in lower case, so "LocalHost" counts too. The two literals pass the
        // numeric-only lookup even when names may not be resolved.
        const bool local = host == "localhost" || host.ends_with(".localhost");
        for (const std::string& text : local ? std::vector<std::string>{"127.0.0.1", "::1"}
                                             : std::vector<std::string>{host}) {
            appendAddresses(text, resolveNames, addresses);
        }
    }
    return addresses;
}

std::vector<ServerRoute> serverRoutesTo(const std::vector<ServerAddress>& addresses) {
    std::vector<ServerRoute> routes;
    for (const auto& address : addresses) {
        const int fd = ::socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_storage source{};
        socklen_t length = sizeof source;
        char text[NI_MAXHOST] = {};
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&source), &length) == 0 &&
            ::getnameinfo(reinterpret_cast<const sockaddr*>(&source), length, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            // Without the zone, the text can equal an interface address in the network state,
            // which is stored the same way.
            std::string numeric(text);
            routes.push_back(ServerRoute{address.family(), numeric.substr(0, numeric.find('%'))});
        }
        ::close(fd);
    }
    return routes;
}

}  // namespace sip::netdetail
