#pragma once
// Network interfaces as the path monitor reports them, and the one place that
// tells which class of interface a Linux interface name stands for.
//
// Interface classes by name (Linux naming, classic and predictable):
//   "en*", "eth*"          wired ethernet
//   "wl*"                  wireless LAN
//   "ww*"                  cellular modem (WWAN)
//   "tun*", "wg*", "utun*" tunnels (VPN clients, WireGuard)
//   "lo"                   loopback
//   anything else          other (bridges, veth, tap, docker, ...)

#include <string>
#include <string_view>

namespace sip {

enum class NetworkInterfaceType { other, wifi, cellular, wiredEthernet, loopback };

// The case name ("wifi", "wiredEthernet", ...).
const char* networkInterfaceTypeName(NetworkInterfaceType type);

// The class of an interface by its name, per the table above.
NetworkInterfaceType networkInterfaceTypeForName(std::string_view name);

// True for the tunnel names of the table above (their type reads "other").
bool isTunnelInterfaceName(std::string_view name);

struct NetworkInterface {
    std::string name;
    NetworkInterfaceType type = NetworkInterfaceType::other;
    unsigned index = 0;

    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

}  // namespace sip
