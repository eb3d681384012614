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
    if (preferred) {
        path.status = NetworkPath::Status::satisfied;
        const LinkState* link = findLink(state, preferred->oif);
        path.isExpensive = link && networkInterfaceTypeForName(link->name) == NetworkInterfaceType::cellular;
        path.supportsDNS = state.hasNameServer;
    }
    return path;
}

}  // namespace sip::netdetail
