#pragma once
// What the call handling asks of the tone and audio-session services. Each
// is optional: an empty function is skipped.

#include <functional>

namespace sip {

struct CallMediaHooks {
    // The busy tone for an outgoing call refused before it connected.
    std::function<void()> playBusyTone;
    // Re-applies the current route's levels to the sound device (worker thread).
    std::function<void()> resetVolumesForCurrentRoute;
    // Reopens the capture and playback devices (worker thread).
    std::function<void()> startAudio;
    // Ends the audio session after a call (background queue).
    std::function<void()> deactivateAudioSessionAfterCall;
    // The last external call is gone (the flag fell from true to false):
    // the layer may withdraw from the PBX.
    std::function<void()> afterExternalCall;
};

}  // namespace sip
