#include "NetworkState.h"

#include <algorithm>
#include <tuple>

#include <net/if.h>
#include <sys/socket.h>

namespace sip::netdetail {

namespace {

const LinkState* findLink(const NetworkState& state, unsigned index) {
    for (const auto& link : state.links) {
        if (link.index == index) return &link;
    }
    return nullptr;
}

bool isUsableLink(const LinkState& link) {
    return (link.flags & IFF_UP) && (link.flags & IFF_RUNNING) && !(link.flags & IFF_LOOPBACK);
}

// The route's interface is up, not loopback, and has an address the route's
// family can send from (a link-local IPv6 address reaches no one off-link).
bool isUsableRoute(const NetworkState& state, const DefaultRoute& route) {
    const LinkState* link = findLink(state, route.oif);
    if (!link || !isUsableLink(*link)) return false;
    return std::any_of(state.addresses.begin(), state.addresses.end(), [&](const AddressState& a) {
        return a.index == route.oif && a.family == route.family && !(a.family == AF_INET6 && a.linkLocal);
    });
}

// The kernel keeps its local routes while their interface is down (also
// loopback's), so a route counts only while the interface its source
// address sits on is up and running.
bool isUpServerRoute(const NetworkState& state, const ServerRoute& route) {
    return std::any_of(state.addresses.begin(), state.addresses.end(), [&](const AddressState& a) {
        if (a.family != route.family || a.text != route.source) return false;
        const LinkState* link = findLink(state, a.index);
        return link && (link->flags & IFF_UP) && (link->flags & IFF_RUNNING);
    });
}

}  // namespace

void normalize(NetworkState& state) {
    std::sort(state.links.begin(), state.links.end(),
              [](const LinkState& a, const LinkState& b) { return a.index < b.index; });
    std::sort(state.addresses.begin(), state.addresses.end(), [](const AddressState& a, const AddressState& b) {
        return std::tie(a.index, a.family, a.text, a.linkLocal) < std::tie(b.index, b.family, b.text, b.linkLocal);
    });
    std::sort(state.routes.begin(), state.routes.end(), [](const DefaultRoute& a, const DefaultRoute& b) {
        return std::tie(a.metric, a.family, a.oif, a.gateway) < std::tie(b.metric, b.family, b.oif, b.gateway);
    });
    auto& servers = state.serverRoutes;
    std::sort(servers.begin(), servers.end());
    servers.erase(std::unique(servers.begin(), servers.end()), servers.end());
}

NetworkPath evaluatePath(const NetworkState& state) {
    NetworkPath path;
    for (const auto& link : state.links) {
        if (isUsableLink(link)) {
            path.availableInterfaces.push_back(
                NetworkInterface{link.name, networkInterfaceTypeForName(link.name), link.index});
        }
    }
    const DefaultRoute* preferred = nullptr;
    for (const auto& route : state.routes) {  // sorted: lowest metric first
        if (!isUsableRoute(state, route)) continue;
        if (!preferred) preferred = &route;
        if (route.family == AF_INET) path.supportsIPv4 = true;
        if (route.family == AF_INET6) path.supportsIPv6 = true;
        if (!route.gateway.empty() &&
            std::find(path.gateways.begin(), path.gateways.end(), route.gateway) == path.gateways.end()) {
            path.gateways.push_back(route.gateway);
        }
    }
    // The servers are what the program needs: a route to one of them makes
    // the path usable even with no default route (a PBX on loopback, on a
    // bridge's or a USB link's own subnet).
    bool serverRouted = false;
    for (const auto& route : state.serverRoutes) {
        if (!isUpServerRoute(state, route)) continue;
        serverRouted = true;
        if (route.family == AF_INET) path.supportsIPv4 = true;
        if (route.family == AF_INET6) path.supportsIPv6 = true;
    }
    if (preferred || serverRouted) {
        path.status = NetworkPath::Status::satisfied;
        const LinkState* link = preferred ? findLink(state, preferred->oif) : nullptr;
        path.isExpensive = link && networkInterfaceTypeForName(link->name) == NetworkInterfaceType::cellular;
        path.supportsDNS = state.hasNameServer;
    }
    return path;
}

}  // namespace sip::netdetail
