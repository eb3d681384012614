#pragma once
// What the call handling asks of the tone and audio-session services. Each
// is optional: an empty function is skipped.

#include <functional>
#include <memory>
#include <vector>

namespace sip {

class Call;

struct CallMediaHooks {
    // The busy tone for an outgoing call refused before it connected.
    std::function<void()> playBusyTone;
    // Re-applies the current route's levels to the sound device (worker thread).
    std::function<void()> resetVolumesForCurrentRoute;
    // Reopens the capture and playback devices (worker thread).
    std::function<void()> startAudio;
    // Ends the audio session after a call (background queue).
    std::function<void()> deactivateAudioSessionAfterCall;
    // Releases the sound device (worker thread), after a hold.
    std::function<void()> stopAudio;
    // Configures the audio session for a call (worker thread).
    std::function<void()> setupAudioSession;
    // Opens the sound device unless not needed; the caller's name for the log.
    std::function<void(const char* function)> startAudioIfNeeded;
    // Activates the audio session when answering (worker thread).
    std::function<void()> activateAudioSession;
    // The call-waiting tone after a new incoming call, with every call of the engine.
    std::function<void(const std::vector<std::shared_ptr<Call>>&)> updateTone;
    // The last external call is gone (the flag fell from true to false):
    // the layer may withdraw from the PBX.
    std::function<void()> afterExternalCall;
};

}  // namespace sip
