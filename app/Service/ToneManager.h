#pragma once
// The ring tone of incoming calls: a loop that plays the tone, waits for its
// length plus 2 seconds, asks the call manager whether a call still needs
// ringing and plays again, until none does or the given number of rings is
// used up (a negative count rings until no call needs ringing). A second
// start while a loop runs only raises the count. An optional stop signal (the
// date of the last chat message sent to the caller) cuts the current ring
// short and turns the presence light to a silent ring.
//
// Threads: start on any thread (the SIP worker in the program); ring steps
// continue in the call manager's completion, on the main queue and in its
// timers. The fields are kept under one lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/CallManagerLink.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"

namespace app {

// Plays ring sounds on the program's sound output.
class RingSoundPlayer {
public:
    using SoundID = std::uint32_t;
    virtual ~RingSoundPlayer() = default;
    // A sound made from the named tone file; none when the tones' folder is missing.
    virtual std::optional<SoundID> createSound(const std::string& name) = 0;
    virtual void play(SoundID sound) = 0;
    // The tone's length in seconds.
    virtual double duration(const std::string& name) = 0;
    // Stops and releases the sound.
    virtual void dispose(SoundID sound) = 0;
};

class ToneManager : public std::enable_shared_from_this<ToneManager> {
public:
    static constexpr double kPauseAfterRing = 2.0;

    struct Environment {
        std::shared_ptr<CallManagerLink> calls;
        std::shared_ptr<RingSoundPlayer> player;
        framework::SharedDefaults* settings = nullptr;  // none: SharedDefaults::shared()
        // Whether a sound may play now (every application state but a suspended system).
        std::function<bool()> maySound;
        // The presence light's silent ring, when the own phone state rings and the light is used.
        std::function<void()> silenceLight;
        std::function<framework::Date()> now;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    explicit ToneManager(Environment environment);

    void startRinging(int count, std::optional<platform::Publisher<framework::Date>> stopPublisher);
    // One ring step; `force` plays even when no call needs ringing.
    void playRingtone(const std::string& name, bool force);

    int numberLeft() const;
    std::size_t liveSounds() const;

private:
    void releaseAllSounds();

    Environment env_;
    mutable std::mutex mutex_;
    std::uint64_t ringToneTimer_ = 0;  // generation of the pending next ring; a new one invalidates it
    std::vector<RingSoundPlayer::SoundID> soundIds_;
    int numberLeft_ = 0;
    std::optional<platform::Cancellable> observationToken_;
};

}  // namespace app
