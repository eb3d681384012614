/*
 * Takes one snapshot of the network: interfaces with their addresses, default routes, whether a
 * name server is configured, and the routes to the given servers. The sources are read
 * independently, so a failed one leaves its part empty while the others still fill theirs.
 * Normalizing comes last, once all lists are filled, so that equal snapshots compare equal.
 */
#include "NetworkStateReader.h"

#include "NetlinkSocket.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace sip::netdetail {

namespace {

constexpr const char* kResolverConfiguration = "/etc/resolv.conf";

bool resolverNamesServer() {
    std::ifstream in(kResolverConfiguration);
    std::string line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 10, "nameserver") == 0) return true;
    }
    return false;
}

void addError(std::string& errors, const std::string& error) {
    if (!errors.empty()) errors += "; ";
    errors += error;
}

}  // namespace

NetworkState readNetworkState(std::string& errors, const std::vector<ServerAddress>& servers) {
    errors.clear();
    NetworkState state;
    // Cleared first, so that a value left by an earlier call is not reported as this read's
    // failure.
    errno = 0;
    if (auto table = readInterfaceTable()) {
        for (const auto& link : table->links) state.links.push_back(LinkState{link.index, link.name, link.flags});
        for (const auto& a : table->addresses) {
            // The zone is cut ("fe80::1%eth0" becomes "fe80::1") because server route sources
            // carry none and are matched by text.
            state.addresses.push_back(AddressState{a.index, a.family, a.text.substr(0, a.text.find('%')), a.linkLocal});
        }
    } else if (errno != 0) {
        addError(errors, std::string("interface list: ") + std::strerror(errno));
    }
    std::string routeError;
    if (auto routes = dumpDefaultRoutes(routeError)) {
        state.routes = std::move(*routes);
    } else {
        addError(errors, routeError);
    }
    state.hasNameServer = resolverNamesServer();
    state.serverRoutes = serverRoutesTo(servers);
    normalize(state);
    return state;
}

}  // namespace sip::netdetail
