/*
 * Matches interface names with network kinds. There are two separate tables: one canonical text
 * per kind, compared whole, and a list of Linux name prefixes per kind, compared from the start of
 * the name. Both lookups walk allCases() and return the first kind that fits.
 */
#include <pjsipkit/network/IPAddressInfo.h>
#include <pjsipkit/network/NetworkInterface.h>

namespace sip {

const char* IPAddressInfo::rawValue(NetworkPrefix prefix) {
    switch (prefix) {
        case NetworkPrefix::wifi: return "en";
        case NetworkPrefix::cellular: return "pdp_ip0";
        case NetworkPrefix::vpn: return "utun";
    }
    return "en";
}

std::optional<IPAddressInfo::NetworkPrefix> IPAddressInfo::fromRawValue(std::string_view raw) {
    for (auto prefix : allCases()) {
        // The whole text has to match, so "en0" fits none of the raw values, though
        // admittingPrefix() takes it through "en".
        if (raw == rawValue(prefix)) return prefix;
    }
    return std::nullopt;
}

// The lists are function-local statics, so the returned reference stays valid after the call.
const std::vector<std::string_view>& IPAddressInfo::linuxNamePrefixes(NetworkPrefix prefix) {
    static const std::vector<std::string_view> lan{"en", "eth", "wl"};
    static const std::vector<std::string_view> wwan{"ww"};
    static const std::vector<std::string_view> tunnels{"tun", "wg", "utun"};
    switch (prefix) {
        case NetworkPrefix::wifi: return lan;
        case NetworkPrefix::cellular: return wwan;
        case NetworkPrefix::vpn: return tunnels;
    }
    return lan;
}

std::optional<IPAddressInfo::NetworkPrefix> IPAddressInfo::admittingPrefix(std::string_view interfaceName) {
    for (auto prefix : allCases()) {
        for (auto namePrefix : linuxNamePrefixes(prefix)) {
            if (interfaceName.starts_with(namePrefix)) return prefix;
        }
    }
    return std::nullopt;
}

// "lo:1" is cut to "lo" and refused as loopback; ":1" leaves an empty device and is refused too.
bool IPAddressInfo::admittedToSurvey(std::string_view interfaceName) {
    // An IPv4 alias label ("eth0:1") is its interface's.
    const std::string_view device = interfaceName.substr(0, interfaceName.find(':'));
    return !device.empty() && networkInterfaceTypeForName(device) != NetworkInterfaceType::loopback;
}

}  // namespace sip
