// The engine's tones and ringback: looping local players over the generated
// WAV files, and sound files played once.

#include "../LinphoneStack.h"
#include "../LinphoneStackGlue.h"
#include "../calls/RingingContact.h"

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPToneTable.h>

#include <linphone/core.h>

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <mutex>

namespace sip {

namespace {
struct PlayerLoop {
    std::weak_ptr<bool> alive;
    LinphoneStack* stack;
};
std::mutex loopMutex;
std::map<LinphonePlayer*, PlayerLoop>& loops() {
    static auto* map = new std::map<LinphonePlayer*, PlayerLoop>();
    return *map;
}

void onPlayerEof(LinphonePlayer* player) {
    PlayerLoop loop;
    {
        std::lock_guard lock(loopMutex);
        auto found = loops().find(player);
        if (found == loops().end()) return;
        loop = found->second;
    }
    // The end of the file is reported on a media thread: restart on the worker.
    SIPDispatch::async([player, loop] {
        if (!loop.alive.lock()) return;
        std::lock_guard lock(loopMutex);
        if (!loops().count(player)) return;
        linphone_player_seek(player, 0);
        linphone_player_start(player);
    });
}

void forgetLoop(LinphonePlayer* player) {
    std::lock_guard lock(loopMutex);
    loops().erase(player);
}
}  // namespace

// The tone files the players loop over: ten seconds of each tone, and two
// periods of the ringback. About 2 MB written: on a machine busy with other
// writes that took the engine's start step on the SIP worker 70 to 130 ms, so
// the files are written on the global queue and a player waits for them
// (long done by the first call). A restart makes a new stack: one lock
// keeps two starts from writing the same temporary file at once.
void LinphoneStack::writeToneFiles() {
    awaitToneFiles();
    auto written = std::make_shared<std::promise<void>>();
    toneFilesWritten_ = written->get_future().share();
    Dispatch::background([folder = toneFolder_, written] {
        static std::mutex writing;
        std::lock_guard lock(writing);
        for (int i = 0; i < SIPToneTable::kToneCount; ++i) {
            const ToneDescription tone = *SIPToneTable::tone(i);
            const int periods = std::max(1, 10000 / (tone.onMs + tone.offMs));
            if (!SIPToneTable::writeFile(folder / ("tone-" + std::to_string(i) + ".wav"),
                                         SIPToneTable::wav(SIPToneTable::samples(tone, periods))))
                glueLog(1, "Cannot write the tone file %d", i);
        }
        if (!SIPToneTable::writeFile(folder / "ringback.wav",
                                     SIPToneTable::wav(SIPToneTable::samples(SIPToneTable::ringback(), 2))))
            glueLog(1, "Cannot write the ringback tone file");
        written->set_value();
    });
}

// A queue that dropped the writes (the process ending) leaves the promise
// broken: the wait ends too, and the player reports the missing file.
void LinphoneStack::awaitToneFiles() const {
    if (toneFilesWritten_.valid()) toneFilesWritten_.wait();
}

// A player on the engine's ring device with the file opened.
LinphonePlayer* LinphoneStack::openedPlayer(const std::filesystem::path& file) {
    if (!core_) return nullptr;
    LinphonePlayer* player = linphone_core_create_local_player(core_, nullptr, nullptr, nullptr);
    if (!player) {
        glueLog(1, "Unable to create tone generator");
        return nullptr;
    }
    if (linphone_player_open(player, file.c_str()) != 0) {
        glueLog(1, "Unable to create tone generator (%s)", file.c_str());
        linphone_player_unref(player);
        return nullptr;
    }
    return player;
}

LinphonePlayer* LinphoneStack::loopingPlayer(const std::filesystem::path& file) {
    awaitToneFiles();
    LinphonePlayer* player = openedPlayer(file);
    if (!player) return nullptr;
    LinphonePlayerCbs* cbs = linphone_factory_create_player_cbs(linphone_factory_get());
    linphone_player_cbs_set_eof_reached(cbs, &onPlayerEof);
    linphone_player_add_callbacks(player, cbs);
    linphone_player_cbs_unref(cbs);
    {
        std::lock_guard lock(loopMutex);
        loops()[player] = PlayerLoop{alive_, this};
    }
    if (linphone_player_start(player) != 0) {
        glueLog(1, "Unable to play tone (%s)", file.c_str());
        forgetLoop(player);
        linphone_player_close(player);
        linphone_player_unref(player);
        return nullptr;
    }
    return player;
}

void LinphoneStack::playTone(int index) {
    if (index < 0 || index >= SIPToneTable::kToneCount) return;
    auto found = tonePlayers_.find(index);
    glueLog(4, "%d portID %d", index, found == tonePlayers_.end() ? 0 : index + 1);
    if (found != tonePlayers_.end()) return;
    if (LinphonePlayer* player = loopingPlayer(toneFolder_ / ("tone-" + std::to_string(index) + ".wav"))) {
        tonePlayers_[index] = player;
    }
}

void LinphoneStack::stopTone(int index) {
    if (index < 0 || index >= SIPToneTable::kToneCount) return;
    glueLog(3, "Remove Port %d", index + 1);
    auto found = tonePlayers_.find(index);
    if (found == tonePlayers_.end()) return;
    forgetLoop(found->second);
    linphone_player_close(found->second);
    linphone_player_unref(found->second);
    tonePlayers_.erase(found);
}

std::optional<std::int32_t> LinphoneStack::playSoundFile(const std::filesystem::path& file) {
    LinphonePlayer* player = openedPlayer(file);
    if (!player) return std::nullopt;
    if (linphone_player_start(player) != 0) {
        glueLog(1, "Unable to play tone (%s)", file.c_str());
        linphone_player_close(player);
        linphone_player_unref(player);
        return std::nullopt;
    }
    // Handles are never reused while the engine runs; wrapping after 2^31
    // plays skips any handle still held.
    do {
        lastSound_ = lastSound_ == std::numeric_limits<std::int32_t>::max() ? 1 : lastSound_ + 1;
    } while (soundPlayers_.count(lastSound_));
    soundPlayers_[lastSound_] = player;
    return lastSound_;
}

void LinphoneStack::stopSoundFile(std::int32_t sound) {
    auto found = soundPlayers_.find(sound);
    if (found == soundPlayers_.end()) return;
    linphone_player_close(found->second);
    linphone_player_unref(found->second);
    soundPlayers_.erase(found);
}

bool LinphoneStack::soundFilePlaying(std::int32_t sound) const {
    auto found = soundPlayers_.find(sound);
    return found != soundPlayers_.end() && linphone_player_get_state(found->second) == LinphonePlayerPlaying;
}

void LinphoneStack::startRingCall(LinphoneCall* call) {
    if (!call) return;
    const RingingContactScope ringingContact;
    linphone_call_notify_ringing(call);
    auto r = SIPServiceManager::shared();
    if (r && r->logManager()) r->logManager()->stackRingingSent();
}

void LinphoneStack::startRingback(LinphoneCall* call) {
    bool& flag = ringbackCalls_[call];
    if (flag) return;
    flag = true;
    if (++ringbackCount_ == 1 && !ringbackPlayer_) ringbackPlayer_ = loopingPlayer(toneFolder_ / "ringback.wav");
}

void LinphoneStack::stopRingback(LinphoneCall* call) {
    auto found = ringbackCalls_.find(call);
    if (found == ringbackCalls_.end() || !found->second) return;
    found->second = false;
    if (--ringbackCount_ == 0 && ringbackPlayer_) {
        forgetLoop(ringbackPlayer_);
        linphone_player_close(ringbackPlayer_);
        linphone_player_unref(ringbackPlayer_);
        ringbackPlayer_ = nullptr;
    }
}

}  // namespace sip
