#pragma once
// One audio route: an input port, plus for the built-in microphone a second,
// loudspeaker variant of it. Its identifier keys the remembered levels.

#include <pjsipkit/media/AudioSessionPort.h>

#include <optional>
#include <string>

namespace sip {

class AudioRoute {
public:
    enum class SpeakerType : int { available = 0, selected = 1, unavailable = 2 };
    // None for 3 and above.
    static std::optional<SpeakerType> speakerTypeFromRawValue(int raw);

    std::optional<std::string> displayName;
    std::optional<AudioPortDescription> port;
    SpeakerType speakerType = SpeakerType::unavailable;

    // "X-SIP-OUT-<port>-true" and the like; none without a port.
    std::optional<std::string> identifier(bool output) const;

    // Equal ports (by name) and speaker types; the display name is not compared.
    friend bool operator==(const AudioRoute& a, const AudioRoute& b);
};

// The text of a route-change reason.
const char* routeChangeReasonDescription(unsigned reason);

}  // namespace sip
