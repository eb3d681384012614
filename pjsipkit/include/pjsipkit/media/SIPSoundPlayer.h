#pragma once
// Sound files played once on the SIP engine's ring device: the program's
// ring tone. The caller names each sound by an id of its own; playing and
// stopping are handed to the SIP worker and return at once, the query waits
// for the worker (bounded). A sound of an engine that stopped meanwhile is
// gone: stopping it does nothing, and it no longer plays.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace sip {

class SIPStack;

class SIPSoundPlayer : public std::enable_shared_from_this<SIPSoundPlayer> {
public:
    using SoundID = std::uint32_t;

    // The process's player on the shared user agent's engine.
    static std::shared_ptr<SIPSoundPlayer> shared();

    // Starts the file; a sound already playing under the id is stopped first.
    void play(SoundID sound, const std::filesystem::path& file);
    // Stops and releases the sound.
    void stop(SoundID sound);
    // Whether the sound plays now (started, not at its end, not stopped).
    bool isPlaying(SoundID sound);

private:
    SIPStack* stackNow() const;
    // The engine and its handle by sound id; touched on the SIP worker only.
    // A handle counts only on the engine that gave it.
    std::map<SoundID, std::pair<const void*, std::int32_t>> handles_;
};

}  // namespace sip
