#pragma once
// One state of the device's network path, as the path monitor delivers it.
//
// On Linux a path is satisfied when a default route (IPv4 or IPv6, main
// table) leaves through a non-loopback interface that is up and running and
// carries an address of the route's family (for IPv6 a non-link-local one).

#include <pjsipkit/network/NetworkInterface.h>

#include <string>
#include <vector>

namespace sip {

class NetworkPath {
public:
    enum class Status { satisfied, unsatisfied };
    // Linux only ever reports notAvailable; the other reasons exist so that
    // their texts stay defined.
    enum class UnsatisfiedReason { notAvailable, cellularDenied, wifiDenied, localNetworkDenied, vpnInactive };

    Status status = Status::unsatisfied;
    UnsatisfiedReason unsatisfiedReason = UnsatisfiedReason::notAvailable;
    // Non-loopback interfaces that are up and running, by index.
    std::vector<NetworkInterface> availableInterfaces;
    // The preferred default route leaves through a cellular interface.
    bool isExpensive = false;
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;
    // Satisfied, and the resolver configuration names a name server.
    bool supportsDNS = false;
    // Gateways of the usable default routes, preferred first (numeric text;
    // link-local IPv6 gateways carry their interface after "%").
    std::vector<std::string> gateways;

    bool isSatisfied() const { return status == Status::satisfied; }

    // The eight-line description: status, reason, interfaces, the four
    // capability flags and the gateways, joined by line feeds.
    std::string customDebugDescription() const;
    // A structural dump of the whole value, one field per line.
    std::string dump() const;

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

const char* networkPathStatusName(NetworkPath::Status status);
// "notAvailable (No reason is given)", ... , "default (unknown)".
std::string customDebugDescription(NetworkPath::UnsatisfiedReason reason);

}  // namespace sip
