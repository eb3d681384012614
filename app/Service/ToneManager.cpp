/*
 * Rings as a chain of steps: startRinging sets the number of rings, and playRingtone asks for the
 * current calls, plays one tone on the main queue and schedules the next step. The chain ends when
 * the count reaches 0 or no call should ring. The mutex guards the count, the sound ids, the timer
 * generation and the stop subscription; the player and the call manager are called without it.
 */
#include "app/Service/ToneManager.h"

#include <chrono>

#include "QVLogging/LoggerProvider.h"
#include "platform/AppLifecycle.h"
#include "platform/MainQueue.h"

namespace app {

ToneManager::ToneManager(Environment environment) : env_(std::move(environment)) {
    // Defaults spare the later steps a null test. The call manager and the player have none and
    // are used unchecked, so the environment must supply both.
    if (!env_.logger) env_.logger = qvlogging::LoggerProvider::shared();
    if (!env_.now) env_.now = [] { return framework::Date::now(); };
    // On the desktop nothing else rings for the program: it sounds in every
    // application state but a suspended system.
    if (!env_.maySound)
        env_.maySound = [] { return platform::AppLifecycle::shared().current() != platform::AppState::background; };
}

int ToneManager::numberLeft() const {
    std::lock_guard lock(mutex_);
    return numberLeft_;
}

std::size_t ToneManager::liveSounds() const {
    std::lock_guard lock(mutex_);
    return soundIds_.size();
}

// Swapping the list out under the lock means each id is disposed of once, even with two callers,
// and that the player is never called with the mutex held.
void ToneManager::releaseAllSounds() {
    std::vector<RingSoundPlayer::SoundID> sounds;
    {
        std::lock_guard lock(mutex_);
        sounds.swap(soundIds_);
    }
    for (auto sound : sounds) env_.player->dispose(sound);
}

void ToneManager::startRinging(int count, std::optional<platform::Publisher<framework::Date>> stopPublisher) {
    // Declared ahead of the guard and so destroyed after it: the old subscription is cancelled
    // with the mutex free.
    std::optional<platform::Cancellable> dropped;
    {
        std::lock_guard lock(mutex_);
        // A loop is running. With 2 rings left, a start with 5 makes it 5 and a start with 1
        // leaves 2. In an endless loop at -1, a start with 0 sets 0, which ends it at its next
        // check.
        if (numberLeft_ != 0) {
            if (numberLeft_ < count) {
                numberLeft_ = count;
                if (count == 0) dropped = std::move(observationToken_);
            }
            return;
        }
        numberLeft_ = count;
        if (count == 0) dropped = std::move(observationToken_);
    }
    const auto start = env_.now();
    if (stopPublisher) {
        std::weak_ptr<ToneManager> weak = weak_from_this();
        auto token = stopPublisher->sink([weak, start](const framework::Date& date) {
            auto self = weak.lock();
            // Signals dated at or before the start are ignored, so an older message replayed on
            // subscribing does not silence the new ring.
            if (!self || date.timeIntervalSinceReferenceDate <= start.timeIntervalSinceReferenceDate) return;
            // The count and the pending timer stay as they are: this ring is cut, but the loop may
            // ring again.
            self->releaseAllSounds();
            if (self->env_.silenceLight) self->env_.silenceLight();
        });
        std::lock_guard lock(mutex_);
        dropped = std::move(observationToken_);
        observationToken_ = std::move(token);
    } else {
        std::lock_guard lock(mutex_);
        dropped = std::move(observationToken_);
    }
    auto& settings = env_.settings ? *env_.settings : framework::SharedDefaults::shared();
    const std::string name = framework::fileName(settings.preferedRingtone.wrappedValue()).value_or("");
    releaseAllSounds();
    if (numberLeft() != 0) playRingtone(name, false);
}

void ToneManager::playRingtone(const std::string& name, bool force) {
    std::weak_ptr<ToneManager> weak = weak_from_this();
    env_.calls->listAllCalls([weak, name, force](std::vector<CallManagerLink::CallPtr> calls) {
        auto self = weak.lock();
        if (!self) return;
        bool needsRing = false;
        for (const auto& call : calls) needsRing = needsRing || (call && call->shouldRing());
        if (!force && !needsRing) {
            std::optional<platform::Cancellable> dropped;
            std::lock_guard lock(self->mutex_);
            // Zero marks the loop as ended; startRinging begins a new chain only when it finds
            // zero.
            self->numberLeft_ = 0;
            dropped = std::move(self->observationToken_);
            return;
        }
        platform::MainQueue::async([weak, name] {
            auto self = weak.lock();
            if (!self) return;
            auto sound = self->env_.player->createSound(name);
            if (!sound) {
                self->env_.logger->error("error creating Ring tone");
                return;
            }
            {
                std::lock_guard lock(self->mutex_);
                self->soundIds_.push_back(*sound);
            }
            // A ring that may not sound still counts and still waits its full length, so the loop
            // keeps its pace and can become audible later.
            if (self->env_.maySound()) self->env_.player->play(*sound);
            const double length = self->env_.player->duration(name);
            std::optional<platform::Cancellable> dropped;
            std::lock_guard lock(self->mutex_);
            // Zero here also covers a forced ring without a loop: it plays once and schedules
            // nothing.
            if (self->numberLeft_ == 0) return;
            // From 2, the first ring leaves 1 and sets a timer, the second reaches 0 and ends the
            // loop. A negative count moves away from 0, so only the check of the calls ends it.
            if (--self->numberLeft_ == 0) {
                dropped = std::move(self->observationToken_);
                return;
            }
            // A timer that finds a newer generation returns, which leaves one chain going. A 3 s
            // tone gives a wait of 5 s.
            const auto generation = ++self->ringToneTimer_;
            const auto wait = std::chrono::duration_cast<platform::Clock::duration>(
                std::chrono::duration<double>(length + kPauseAfterRing));
            platform::MainQueue::asyncAfter(wait, [weak, name, generation] {
                auto self = weak.lock();
                if (!self) return;
                {
                    std::lock_guard lock(self->mutex_);
                    if (generation != self->ringToneTimer_) return;
                }
                self->releaseAllSounds();
                if (self->numberLeft() == 0) return;
                self->playRingtone(name, false);
            });
        });
    });
}

}  // namespace app
