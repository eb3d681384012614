/*
 * Turns the addresses of the network interfaces into short tokens that can be compared to notice a
 * change. The entries are sorted into one set per IP family, the sets are hashed, and the result
 * goes into an IPAddressInfo. As sets are sorted and free of duplicates, the order in which the
 * interfaces are listed doesn't affect the token.
 */
#include "AddressSurvey.h"

#include <pjsipkit/SHA256.h>
#include <pjsipkit/SIPLogger.h>

#include <sys/socket.h>

namespace sip::netdetail {

namespace {
// Stands in a token for a family without addresses; it can't be mistaken for a fingerprint, which
// has hex digits only.
constexpr const char* kNoAddress = "-";
}

AddressSets collectAddresses(const std::vector<AddressEntry>& entries) {
    AddressSets sets;
    for (const auto& entry : entries) {
        if (!IPAddressInfo::admittedToSurvey(entry.interfaceName)) continue;
        // Without a "%" find returns npos and substr keeps the whole text. "x%eth0" and "x%eth1"
        // both become "x" and count once.
        std::string text = entry.text.substr(0, entry.text.find('%'));
        if (entry.family == AF_INET) {
            sets.v4.insert(std::move(text));
        } else if (entry.family == AF_INET6) {
            sets.v6.insert(std::move(text));
        }
    }
    return sets;
}

// An empty set still has a fingerprint, that of the empty text; an empty result means that the
// digest failed.
std::string addressFingerprint(const std::set<std::string>& texts) {
    std::string joined;
    for (const auto& t : texts) joined += t;  // std::set keeps plain byte order
    const auto digest = sha256Digest(joined);
    if (!digest) {
        SIPLogger::shared().error([] { return "SHA-256 unavailable for the IP token"; }, "generateIPInfo()");
        return std::string();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Six bytes give twelve digits, high half first: 0xA3 becomes "a3".
    for (std::size_t i = 0; i < 6; ++i) {
        hex.push_back(kHex[(*digest)[i] >> 4]);
        hex.push_back(kHex[(*digest)[i] & 0x0F]);
    }
    return hex;
}

// The fingerprint covers both families together, and each family's token is either that same value
// or "-". A new IPv4 address therefore also changes the IPv6 token when there are IPv6 addresses.
IPAddressInfo ipAddressInfoFromSets(const AddressSets& sets) {
    std::set<std::string> all = sets.v4;
    all.insert(sets.v6.begin(), sets.v6.end());
    const std::string any = addressFingerprint(all);
    IPToken token{any, sets.v4.empty() ? kNoAddress : any, sets.v6.empty() ? kNoAddress : any};
    return IPAddressInfo(std::move(token), !sets.v4.empty(), !sets.v6.empty());
}

std::string describeSet(const std::set<std::string>& texts) {
    std::string out = "[";
    bool first = true;
    for (const auto& t : texts) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + t + "\"";
    }
    return out + "]";
}

IPAddressInfo surveyAddresses(const std::optional<InterfaceTable>& table) {
    // A list that couldn't be read gives the same result as one without addresses.
    if (!table) return ipAddressInfoFromSets(AddressSets{});
    const AddressSets sets = collectAddresses(table->addresses);
    IPAddressInfo info = ipAddressInfoFromSets(sets);
    auto& log = SIPLogger::shared();
    log.info([&] { return "v4: " + describeSet(sets.v4); }, "generateIPInfo()");
    log.info([&] { return "v6: " + describeSet(sets.v6); }, "generateIPInfo()");
    log.info(
        [&] {
            return "IPToken with " + std::to_string(sets.v4.size()) + " v4 Adresses and " +
                   std::to_string(sets.v6.size()) + " v6 Adresses " + info.token().description();
        },
        "generateIPInfo()");
    return info;
}

}  // namespace sip::netdetail
