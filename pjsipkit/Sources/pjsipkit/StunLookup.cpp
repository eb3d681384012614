/*
 * Parses STUN server texts, recognises numeric addresses without a look-up and resolves names with
 * getaddrinfo on detached threads. resolve() files each caller under a key of family and text, and
 * the first caller for a key starts the thread. That thread stores the answer and takes the
 * waiting callers under one lock, then runs them after releasing it. cached() reads the stored
 * answers under the same lock.
 */
#include "StunLookup.h"

#include "CoreLog.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sip {

namespace {

struct Lookups {
    std::mutex mutex;
    std::map<std::string, std::string> found;  // key -> engine form
    // An entry here means a look-up for that key is under way; it is removed when the look-up
    // ends.
    std::map<std::string, std::vector<std::function<void(std::optional<std::string>)>>> waiting;
    // Holds the plain text, without the family prefix, so a name that fails for both families is
    // logged once.
    std::set<std::string> reportedFailures;  // names logged as not resolving
};

Lookups& lookups() {
    static auto* state = new Lookups();  // outlives look-up threads at exit
    return *state;
}

// Keeps the answers for the two families apart, since the same name can give a different address
// in each.
std::string keyOf(const std::string& text, bool ipv6) { return (ipv6 ? "6 " : "4 ") + text; }

std::string engineForm(const std::string& address, bool v6, int port) {
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The first address of the wanted family, as text.
std::optional<std::pair<std::string, bool>> lookUp(const std::string& host, bool ipv6) {
    addrinfo hints{};
    // With ipv6 set, either family is accepted, so a server that has just an IPv4 address is still
    // found. The bool in the result tells which one it was.
    hints.ai_family = ipv6 ? AF_UNSPEC : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || !results) return std::nullopt;
    std::optional<std::pair<std::string, bool>> found;
    for (addrinfo* it = results; it && !found; it = it->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (it->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr, text, sizeof text);
            found.emplace(text, false);
        } else if (it->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(it->ai_addr)->sin6_addr, text, sizeof text);
            found.emplace(text, true);
        }
    }
    freeaddrinfo(results);
    return found;
}

}  // namespace

std::optional<StunLookup::Server> StunLookup::parse(const std::string& text) {
    Server server;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return std::nullopt;
        server.host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return std::nullopt;
            portText = text.substr(close + 2);
        }
    } else {
        const auto colon = text.find(':');
        // Two or more colons without brackets cannot be split into host and port, so the whole
        // text is the host and the default port stays.
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            server.host = text;  // a bare IPv6 address
        } else {
            // Without a colon, substr(0, npos) takes the whole text.
            server.host = text.substr(0, colon);
            if (colon != std::string::npos) portText = text.substr(colon + 1);
        }
    }
    if (server.host.empty()) return std::nullopt;
    // The second test catches "host:", where a port was announced but not given; it is rejected
    // instead of falling back to the default port.
    if (!portText.empty() || (text.size() && text.back() == ':')) {
        // At most five digits and nothing else, so std::stoi cannot throw; 99999 gets through here
        // and fails the range check after it.
        if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        server.port = std::stoi(portText);
        if (server.port <= 0 || server.port > 65535) return std::nullopt;
    }
    return server;
}

std::optional<std::string> StunLookup::numeric(const std::string& text) {
    const auto server = parse(text);
    if (!server) return std::nullopt;
    // Sixteen bytes fit an address of either family. The contents are not used; inet_pton serves
    // as the test.
    unsigned char buffer[16];
    if (inet_pton(AF_INET, server->host.c_str(), buffer) == 1) return engineForm(server->host, false, server->port);
    if (inet_pton(AF_INET6, server->host.c_str(), buffer) == 1) return engineForm(server->host, true, server->port);
    return std::nullopt;
}

std::optional<std::string> StunLookup::cached(const std::string& text, bool ipv6) {
    auto& state = lookups();
    std::lock_guard lock(state.mutex);
    auto found = state.found.find(keyOf(text, ipv6));
    if (found == state.found.end()) return std::nullopt;
    return found->second;
}

// Does not look at the cached answers first: a call with no look-up under way starts a new one,
// which can replace an old address.
void StunLookup::resolve(const std::string& text, bool ipv6, std::function<void(std::optional<std::string>)> done) {
    const std::string key = keyOf(text, ipv6);
    auto& state = lookups();
    {
        std::lock_guard lock(state.mutex);
        auto& waiting = state.waiting[key];
        waiting.push_back(std::move(done));
        if (waiting.size() > 1) return;  // the look-up under way answers it too
    }
    // The thread is detached and can outlive the caller, so it works on its own copies of the
    // arguments.
    std::thread([text, ipv6, key] {
        std::optional<std::string> result;
        const auto server = parse(text);
        if (server) {
            // A text that does not parse ends like a failed look-up: result stays empty and the
            // callers get nothing.
            if (auto address = lookUp(server->host, ipv6)) result = engineForm(address->first, address->second, server->port);
        }
        auto& state = lookups();
        std::vector<std::function<void(std::optional<std::string>)>> callers;
        bool report = false;
        {
            std::lock_guard lock(state.mutex);
            if (result) {
                // A failure leaves an earlier answer in place, so cached() goes on returning the
                // last address that was found.
                state.found[key] = *result;
                // Forgetting the failure lets a later one be logged again.
                state.reportedFailures.erase(text);
            } else {
                report = state.reportedFailures.insert(text).second;
            }
            // Done under the same lock as storing the answer, so no caller can join a list that no
            // thread will serve; the next resolve() finds no entry and starts a fresh look-up.
            callers.swap(state.waiting[key]);
            state.waiting.erase(key);
        }
        if (report) {
            logCore(2, [&] { return "The STUN server " + text + " does not resolve; calls go without STUN until it does"; });
        }
        // The lock is released by now, so a caller may use cached() or resolve() from its callback
        // without a deadlock.
        for (auto& caller : callers) {
            if (caller) caller(result);
        }
    }).detach();
}

}  // namespace sip
