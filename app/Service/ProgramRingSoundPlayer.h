#pragma once
// The ring tone's sounds as the program plays them: tone files of the
// program's resource folder, played once each on the SIP engine's ring
// device. Tones are named as the settings name them ("ringtone.caf"); the
// files ship as WAV, so a name is looked up with the extension ".wav", and
// the empty name (the system tone choice) plays the program's own tone.
//
// Threads: any; playing and releasing are handed to the SIP worker.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/Service/ToneManager.h"

namespace app {

class ProgramRingSoundPlayer final : public RingSoundPlayer {
public:
    static constexpr const char* kDefaultToneFile = "ringtone.wav";

    // The tones' folder; none: the program's resource folder, if it has one.
    explicit ProgramRingSoundPlayer(std::optional<std::filesystem::path> toneFolder = std::nullopt);

    std::optional<SoundID> createSound(const std::string& name) override;
    void play(SoundID sound) override;
    double duration(const std::string& name) override;
    void dispose(SoundID sound) override;

    // The file a tone name plays; none without an existing folder or for a name that
    // is not a plain file name.
    std::optional<std::filesystem::path> toneFile(const std::string& name) const;
    bool isPlaying(SoundID sound) const;

private:
    std::optional<std::filesystem::path> folder_;
    std::atomic<SoundID> lastSound_{0};
    mutable std::mutex mutex_;
    std::map<SoundID, std::filesystem::path> files_;
};

}  // namespace app
