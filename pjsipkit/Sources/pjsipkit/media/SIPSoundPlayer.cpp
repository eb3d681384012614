/*
 * Plays and stops sound files on the current stack, with at most one handle kept per sound ID. The
 * handles are used just in work given to SIPDispatch, which is why no lock guards them. Starting
 * and stopping return at once, while isPlaying waits for its answer.
 */
#include <pjsipkit/media/SIPSoundPlayer.h>

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPStack.h>
#include <pjsipkit/SIPUserAgent.h>

namespace sip {

std::shared_ptr<SIPSoundPlayer> SIPSoundPlayer::shared() {
    static const auto player = std::make_shared<SIPSoundPlayer>();
    return player;
}

SIPStack* SIPSoundPlayer::stackNow() const {
    auto agent = SIPUserAgent::shared();
    return agent ? agent->stack() : nullptr;
}

void SIPSoundPlayer::play(SoundID sound, const std::filesystem::path& file) {
    SIPDispatch::async([weak = weak_from_this(), sound, file] {
        auto self = weak.lock();
        SIPStack* stack = self ? self->stackNow() : nullptr;
        if (!stack) return;
        if (auto old = self->handles_.find(sound); old != self->handles_.end()) {
            // A handle means something only to the stack that gave it out. After a change of stack
            // the same number could belong to another sound, so the entry is dropped without a
            // stop.
            if (old->second.first == stack) stack->stopSoundFile(old->second.second);
            self->handles_.erase(old);
        }
        // If the file can't be played no entry is made, and the earlier sound of this ID has
        // already been stopped.
        if (auto handle = stack->playSoundFile(file)) self->handles_[sound] = {stack, *handle};
    });
}

void SIPSoundPlayer::stop(SoundID sound) {
    SIPDispatch::async([weak = weak_from_this(), sound] {
        auto self = weak.lock();
        if (!self) return;
        auto found = self->handles_.find(sound);
        if (found == self->handles_.end()) return;
        SIPStack* stack = self->stackNow();
        if (stack && found->second.first == stack) stack->stopSoundFile(found->second.second);
        self->handles_.erase(found);
    });
}

bool SIPSoundPlayer::isPlaying(SoundID sound) {
    // The flag is shared with the work, so it remains valid even if the work should run after this
    // method has returned.
    auto playing = std::make_shared<bool>(false);
    auto waited = SIPDispatch::runOnWorkerThreadAndWait([self = shared_from_this(), sound, playing] {
        auto found = self->handles_.find(sound);
        SIPStack* stack = self->stackNow();
        *playing = found != self->handles_.end() && stack && found->second.first == stack &&
                   stack->soundFilePlaying(found->second.second);
    });
    return waited && *playing;
}

}  // namespace sip
