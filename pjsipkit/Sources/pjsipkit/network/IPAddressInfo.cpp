#include <pjsipkit/network/IPAddressInfo.h>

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
        if (raw == rawValue(prefix)) return prefix;
    }
    return std::nullopt;
}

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

}  // namespace sip
