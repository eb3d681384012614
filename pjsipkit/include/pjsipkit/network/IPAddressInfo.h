#pragma once
// The result of the IP address survey: the token of the collected addresses
// and whether each family had one.

#include <pjsipkit/network/IPToken.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sip {

class IPAddressInfo {
public:
    // Classes of interfaces, tried in the order of allCases(). The raw values
    // are the classic names of these classes and stay as they are; the Linux
    // interface names of each class are those of linuxNamePrefixes():
    //   wifi     ("en")      -> "en", "eth", "wl"   (wired and wireless LAN)
    //   cellular ("pdp_ip0") -> "ww"                (WWAN modems)
    //   vpn      ("utun")    -> "tun", "wg", "utun" (VPN tunnels, WireGuard)
    enum class NetworkPrefix { wifi, cellular, vpn };

    static constexpr std::array<NetworkPrefix, 3> allCases() {
        return {NetworkPrefix::wifi, NetworkPrefix::cellular, NetworkPrefix::vpn};
    }
    static const char* rawValue(NetworkPrefix prefix);
    // Accepts exactly "en", "pdp_ip0" and "utun".
    static std::optional<NetworkPrefix> fromRawValue(std::string_view raw);
    static const std::vector<std::string_view>& linuxNamePrefixes(NetworkPrefix prefix);
    // The first class (in allCases() order) whose names admit `interfaceName`.
    static std::optional<NetworkPrefix> admittingPrefix(std::string_view interfaceName);
    // Whether the survey collects the addresses of `interfaceName`: every
    // interface but loopback, whatever it is called (a veth, a bridge, usb0
    // carry a machine's network as well as a classic name does).
    static bool admittedToSurvey(std::string_view interfaceName);

    IPAddressInfo(IPToken token, bool hasIPv4, bool hasIPv6)
        : token_(std::move(token)), hasIPv4_(hasIPv4), hasIPv6_(hasIPv6) {}

    const IPToken& token() const { return token_; }
    bool hasIPv4() const { return hasIPv4_; }
    bool hasIPv6() const { return hasIPv6_; }

private:
    IPToken token_;
    bool hasIPv4_;
    bool hasIPv6_;
};

}  // namespace sip
