/*
 * Turns a tone name into a WAV path once, at creation, and files that path under a new number.
 * Playing and disposing then use the number both as the key of the map and as the handle at the
 * engine's player. The mutex guards the map alone and is released before each call into that
 * player.
 */
#include "app/Service/ProgramRingSoundPlayer.h"

#include "pjsipkit/media/SIPSoundPlayer.h"
#include "platform/Paths.h"
#include "platform/SoundFile.h"

namespace app {

ProgramRingSoundPlayer::ProgramRingSoundPlayer(std::optional<std::filesystem::path> toneFolder)
    : folder_(toneFolder ? std::move(toneFolder) : platform::programResourceFolder()) {}

std::optional<std::filesystem::path> ProgramRingSoundPlayer::toneFile(const std::string& name) const {
    std::error_code error;
    if (!folder_ || !std::filesystem::is_directory(*folder_, error)) return std::nullopt;
    if (name.empty()) return *folder_ / kDefaultToneFile;
    const std::filesystem::path given(name);
    // A name with a directory part, "." or ".." would point outside the tone folder or at no file,
    // so it yields no path.
    if (given.has_parent_path() || given.filename() != given || name == "." || name == "..") return std::nullopt;
    // The last extension is replaced: "ringtone.caf" becomes "ringtone.wav", "a.b.caf" becomes
    // "a.b.wav". Whether that file exists is not checked here.
    return *folder_ / given.stem().concat(".wav");
}

std::optional<RingSoundPlayer::SoundID> ProgramRingSoundPlayer::createSound(const std::string& name) {
    auto file = toneFile(name);
    if (!file) return std::nullopt;
    const SoundID sound = ++lastSound_;
    std::lock_guard lock(mutex_);
    files_[sound] = std::move(*file);
    return sound;
}

void ProgramRingSoundPlayer::play(SoundID sound) {
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        auto found = files_.find(sound);
        if (found == files_.end()) return;
        file = found->second;
    }
    sip::SIPSoundPlayer::shared()->play(sound, file);
}

double ProgramRingSoundPlayer::duration(const std::string& name) {
    auto file = toneFile(name);
    return file ? platform::soundFileDuration(*file).value_or(0.0) : 0.0;
}

void ProgramRingSoundPlayer::dispose(SoundID sound) {
    {
        std::lock_guard lock(mutex_);
        files_.erase(sound);
    }
    sip::SIPSoundPlayer::shared()->stop(sound);
}

bool ProgramRingSoundPlayer::isPlaying(SoundID sound) const { return sip::SIPSoundPlayer::shared()->isPlaying(sound); }

}  // namespace app
