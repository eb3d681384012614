/*
 * Turns a network path into text for people to read, in two layouts. customDebugDescription()
 * writes one line per property with lists in brackets, while dump() indents the properties under a
 * title and gives each list as a count followed by its elements. Both take their words for status,
 * reason and flags from the same helpers, so a changed wording shows in both.
 */
#include <pjsipkit/network/NetworkPath.h>

namespace sip {

namespace {

const char* flagText(bool value) { return value ? "true" : "false"; }

// Only the names are listed: "eth0" and "wlan0" give "[eth0, wlan0]", and an empty list gives
// "[]".
std::string interfaceList(const std::vector<NetworkInterface>& interfaces) {
    std::string out = "[";
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        if (i) out += ", ";
        out += interfaces[i].name;
    }
    return out + "]";
}

std::string textList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += texts[i];
    }
    return out + "]";
}

}  // namespace

const char* networkPathStatusName(NetworkPath::Status status) {
    // Every status other than satisfied reads as "unsatisfied".
    return status == NetworkPath::Status::satisfied ? "satisfied" : "unsatisfied";
}

std::string customDebugDescription(NetworkPath::UnsatisfiedReason reason) {
    switch (reason) {
        case NetworkPath::UnsatisfiedReason::notAvailable: return "notAvailable (No reason is given)";
        case NetworkPath::UnsatisfiedReason::cellularDenied: return "cellularDenied (The user has disabled cellular)";
        case NetworkPath::UnsatisfiedReason::wifiDenied: return "wifiDenied (The user has disabled Wi-Fi)";
        case NetworkPath::UnsatisfiedReason::localNetworkDenied:
            return "localNetworkDenied (The user has disabled local network access)";
        // Covers reasons without a case above, so a newly added reason shows as unknown until it
        // gets its own text.
        default: return "default (unknown)";
    }
}

std::string NetworkPath::customDebugDescription() const {
    std::string out;
    out += std::string("status: ") + networkPathStatusName(status) + "\n";
    // The sip:: is needed: inside this method the plain name finds the member function, which
    // hides the free one taking a reason.
    out += "unsatisfiedReason: " + sip::customDebugDescription(unsatisfiedReason) + "\n";
    out += "availableInterfaces: " + interfaceList(availableInterfaces) + "\n";
    out += std::string("isExpensive: ") + flagText(isExpensive) + "\n";
    out += std::string("supportsIPv4: ") + flagText(supportsIPv4) + "\n";
    out += std::string("supportsIPv6: ") + flagText(supportsIPv6) + "\n";
    out += std::string("supportsDNS: ") + flagText(supportsDNS) + "\n";
    // The last line has no line break, so a caller that appends more text has to add one.
    out += "gateways: " + textList(gateways);
    return out;
}

std::string NetworkPath::dump() const {
    std::string out = "NetworkPath\n";
    out += std::string("  status: ") + networkPathStatusName(status) + "\n";
    out += "  unsatisfiedReason: " + sip::customDebugDescription(unsatisfiedReason) + "\n";
    out += "  availableInterfaces: " + std::to_string(availableInterfaces.size()) + " elements\n";
    // Unlike the bracketed list, this shows type and index too, as in "- name: eth0, type:
    // wiredEthernet, index: 2".
    for (const auto& i : availableInterfaces) {
        out += "    - name: " + i.name + ", type: " + networkInterfaceTypeName(i.type) +
               ", index: " + std::to_string(i.index) + "\n";
    }
    out += std::string("  isExpensive: ") + flagText(isExpensive) + "\n";
    out += std::string("  supportsIPv4: ") + flagText(supportsIPv4) + "\n";
    out += std::string("  supportsIPv6: ") + flagText(supportsIPv6) + "\n";
    out += std::string("  supportsDNS: ") + flagText(supportsDNS) + "\n";
    out += "  gateways: " + std::to_string(gateways.size()) + " elements";
    // The line break comes before each gateway, so the text ends without one, whether or not there
    // are gateways.
    for (const auto& g : gateways) out += "\n    - " + g;
    return out;
}

}  // namespace sip
