#pragma once
// Playing one recording held in memory (a voicemail): play, pause where it
// is, seek, the position and the length. Made from the recording's bytes
// by the process's factory; a recording that cannot be read (truncated or
// random bytes, over kMaxAudioBytes, no sound in it) gives an error and no
// player.
//
// - Calls come from the main thread. The finish callback runs on the main
//   queue once per playback that ends: true when it played to the end (the
//   position then goes back to 0), false when the output failed.
// - stop() pauses: a later play() goes on from the position.
//
// The program's factory decodes with libavformat/libavcodec and plays
// through the desktop's sound server (PulseAudio) on a worker thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Result.h"

namespace app {

class AudioPlayer {
public:
    using Finished = std::function<void(bool successfully)>;
    static constexpr std::size_t kMaxAudioBytes = std::size_t(50) << 20;

    virtual ~AudioPlayer() = default;

    virtual bool prepareToPlay() = 0;
    // False when playback could not start.
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds from the start; the position is kept within [0, duration].
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Seconds; 0 when the recording does not say.
    virtual double duration() const = 0;

    void setFinished(Finished finished) { finished_ = std::move(finished); }

protected:
    // Runs the callback (on the main thread; subclasses hop there first).
    void reportFinished(bool successfully) {
        if (finished_) finished_(successfully);
    }

private:
    Finished finished_;
};

using AudioPlayerResult = platform::Result<std::unique_ptr<AudioPlayer>>;
using AudioPlayerFactory = std::function<AudioPlayerResult(std::vector<std::uint8_t> data)>;

// The factory player views use; the decoding player by default. Tests put
// a fake here.
AudioPlayerFactory& audioPlayerFactory();
// The decoding player (libavformat/libavcodec into PulseAudio).
AudioPlayerResult makeDecodedAudioPlayer(std::vector<std::uint8_t> data);

}  // namespace app
