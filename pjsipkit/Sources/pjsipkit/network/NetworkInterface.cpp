/*
 * Derives an interface's type from its name alone, without asking the system. Tunnel names have a
 * test of their own, since the type lookup has no tunnel type and gives "other" for "wg0" or
 * "tun0".
 */
#include <pjsipkit/network/NetworkInterface.h>

#include <array>

namespace sip {

namespace {

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    for (auto p : prefixes) {
        if (name.starts_with(p)) return true;
    }
    return false;
}

}  // namespace

const char* networkInterfaceTypeName(NetworkInterfaceType type) {
    switch (type) {
        case NetworkInterfaceType::other: return "other";
        case NetworkInterfaceType::wifi: return "wifi";
        case NetworkInterfaceType::cellular: return "cellular";
        case NetworkInterfaceType::wiredEthernet: return "wiredEthernet";
        case NetworkInterfaceType::loopback: return "loopback";
    }
    // Reached only for a value outside the listed types.
    return "other";
}

bool isTunnelInterfaceName(std::string_view name) {
    return startsWithAny(name, {"tun", "wg", "utun"});
}

NetworkInterfaceType networkInterfaceTypeForName(std::string_view name) {
    // Loopback needs the exact name: "lo:1" would come out as `other`, so alias labels have to be
    // cut off before the call.
    if (name == "lo") return NetworkInterfaceType::loopback;
    if (startsWithAny(name, {"en", "eth"})) return NetworkInterfaceType::wiredEthernet;
    if (name.starts_with("wl")) return NetworkInterfaceType::wifi;
    if (name.starts_with("ww")) return NetworkInterfaceType::cellular;
    return NetworkInterfaceType::other;
}

}  // namespace sip
