/*
 * Copies the system's interface list into a table that no longer depends on the list's memory. Two
 * passes run over the same list: the first collects links and a name-to-index map, the second
 * collects IPv4 and IPv6 addresses and finds their interface through that map. Address texts go
 * through UTF-8 repair on the way; interface names are stored as listed.
 */
#include "InterfaceTable.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sip::netdetail {

namespace {

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The address must be AF_INET or AF_INET6, because every family other than AF_INET is given the
// IPv6 length.
std::string numericHost(const sockaddr* address) {
    const socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char host[1025];
    std::memset(host, 0, sizeof host);
    // The result is deliberately not examined: a failed conversion leaves the
    // buffer empty, and the empty text is collected like any other.
    (void)getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    return repairedUTF8(std::string_view(host, ::strnlen(host, sizeof host)));
}

std::string baseName(const std::string& name) {
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

}  // namespace

std::string repairedUTF8(std::string_view bytes) {
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        std::size_t need = 0;
        // These bounds apply to the second byte only; later bytes are checked against 80 to BF.
        // The narrower ranges below refuse overlong forms (after E0 and F0), surrogates (after ED)
        // and values above U+10FFFF (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes and leads that can't start a sequence are replaced one by
            // one.
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need && i + j < bytes.size(); ++j) {
            const auto b = static_cast<unsigned char>(bytes[i + j]);
            const unsigned char l = j == 1 ? lo : 0x80;
            const unsigned char h = j == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
        }
        // j counts the lead and the continuation bytes that fitted. For E2 82 41, need is 2 and
        // the loop stops at j = 2: one replacement is written, i moves by 2, and 41 is read next
        // as a plain "A".
        if (j == need + 1) {
            out.append(bytes.substr(i, need + 1));
            i += need + 1;
        } else {
            out += kReplacement;  // one replacement for the broken prefix
            i += j;
        }
    }
    return out;
}

std::optional<InterfaceTable> readInterfaceTable() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return std::nullopt;
    std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
    if (!raw) {
        // A successful getifaddrs need not reset errno, so it is cleared here to tell an empty
        // list from a failure.
        errno = 0;
        return std::nullopt;
    }

    InterfaceTable table;
    std::map<std::string, unsigned> indexByName;
    for (auto* entry = raw; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        const auto index = static_cast<unsigned>(ll->sll_ifindex);
        table.links.push_back(LinkEntry{index, entry->ifa_name, entry->ifa_flags});
        // If a name is listed twice, emplace keeps the first index.
        indexByName.emplace(entry->ifa_name, index);
    }
    // A second pass, so that an address finds its link wherever the link stands in the list.
    for (auto* entry = raw; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name || !entry->ifa_addr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        AddressEntry address;
        address.interfaceName = entry->ifa_name;
        address.family = family;
        address.text = numericHost(entry->ifa_addr);
        if (family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            address.linkLocal = IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
        }
        // An alias label has no link entry under its own name, so "eth0:1" is looked up as "eth0".
        const auto base = baseName(address.interfaceName);
        if (auto it = indexByName.find(base); it != indexByName.end()) {
            address.index = it->second;
        } else {
            address.index = if_nametoindex(base.c_str());
        }
        table.addresses.push_back(std::move(address));
    }
    return table;
}

}  // namespace sip::netdetail
