#include <pjsipkit/media/AudioRoute.h>

namespace sip {

std::optional<AudioRoute::SpeakerType> AudioRoute::speakerTypeFromRawValue(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<SpeakerType>(raw);
}

std::optional<std::string> AudioRoute::identifier(bool output) const {
    if (!port) return std::nullopt;
    return std::string("X-SIP-") + (output ? "OUT" : "In") + "-" + port->name + "-" +
           (speakerType == SpeakerType::selected ? "true" : "false");
}

bool operator==(const AudioRoute& a, const AudioRoute& b) {
    if (a.port.has_value() != b.port.has_value()) return false;
    if (a.port && a.port->name != b.port->name) return false;
    return a.speakerType == b.speakerType;
}

const char* routeChangeReasonDescription(unsigned reason) {
    switch (reason) {
        case 0: return "unknown";
        case 1: return "newDeviceAvailable";
        case 2: return "oldDeviceUnavailable";
        case 3: return "categoryChange";
        case 4: return "override";
        case 6: return "wakeFromSleep";
        case 7: return "noSuitableRouteForCategory";
        case 8: return "routeConfigurationChange";
        default: return "unKnownDefault";
    }
}

}  // namespace sip
