#pragma once
// The interface list of the system (getifaddrs): links with their flags and
// the IPv4/IPv6 addresses as numeric texts.

#include <optional>
#include <string>
#include <vector>

namespace sip::netdetail {

struct LinkEntry {
    unsigned index = 0;
    std::string name;
    unsigned flags = 0;  // IFF_*
};

struct AddressEntry {
    std::string interfaceName;  // as listed (an IPv4 alias label such as "eth0:1" stays)
    unsigned index = 0;         // 0 when the interface could not be resolved
    int family = 0;             // AF_INET or AF_INET6
    // getnameinfo's numeric text, zone included ("fe80::1%eth0"); empty when
    // the conversion failed.
    std::string text;
    bool linkLocal = false;  // IPv6 fe80::/10
};

struct InterfaceTable {
    std::vector<LinkEntry> links;
    std::vector<AddressEntry> addresses;  // in list order; entries without name or address skipped
};

// None when getifaddrs fails or lists nothing; errno tells which.
std::optional<InterfaceTable> readInterfaceTable();

// A byte text as UTF-8, each invalid sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

}  // namespace sip::netdetail
