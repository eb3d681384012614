#pragma once
// What the desktop's sound server (PulseAudio, or PipeWire speaking its
// protocol) plays to and records from by default: the descriptions of its
// default sink and source, as the engine names its PulseAudio devices.

#include <optional>
#include <string>

namespace sip {

struct SoundServerDefaults {
    std::string sinkDescription;    // empty: none known
    std::string sourceDescription;  // empty: none known
};

// Asks the sound server of this session (PULSE_SERVER or the user's), with
// a bound of about a second; nothing when no server answers.
std::optional<SoundServerDefaults> soundServerDefaults();

}  // namespace sip
