#pragma once
// The platform audio session as the audio session manager uses it: session
// settings, activation, the input and output ports, a preferred input and
// the loudspeaker override. On this desktop the settings and the activation
// have no meaning: they are recorded, never fail. The ports are the sound
// devices of the SIP engine.

#include <pjsipkit/Result.h>

#include <optional>
#include <string>
#include <vector>

namespace sip {

enum class AudioPortType { builtInMic, headsetMic, bluetooth, builtInSpeaker, builtInReceiver, headphones, other };

struct AudioPortDescription {
    std::string name;
    std::string uid;
    AudioPortType type = AudioPortType::other;
    friend bool operator==(const AudioPortDescription&, const AudioPortDescription&) = default;
};

// What was asked of the session, for the log and for tests.
struct AudioSessionSettings {
    std::string category;
    std::string mode;
    unsigned options = 0;
    double ioBufferDuration = 0;
    double sampleRate = 0;
    bool active = false;
};

class AudioSessionPort {
public:
    virtual ~AudioSessionPort() = default;
    virtual Result<void> setCategory(const std::string& category, const std::string& mode, unsigned options) = 0;
    virtual Result<void> setPreferredIOBufferDuration(double seconds) = 0;
    virtual Result<void> setPreferredSampleRate(double hertz) = 0;
    virtual Result<void> setActive(bool active) = 0;
    virtual AudioSessionSettings settings() const = 0;

    virtual std::vector<AudioPortDescription> availableInputs() const = 0;
    virtual std::vector<AudioPortDescription> currentInputs() const = 0;
    virtual std::vector<AudioPortDescription> currentOutputs() const = 0;
    // None clears the preference.
    virtual Result<void> setPreferredInput(const std::optional<AudioPortDescription>& port) = 0;
    virtual Result<void> overrideOutputToSpeaker(bool speaker) = 0;
};

}  // namespace sip
