/*
 * Plays the engine's part for the media tests: it answers requests at once and keeps what it was
 * asked in public lists. Hold and unhold share one path that also updates the inherited call
 * table, so the call manager sees the new state when it next reads the call. Tests choose the
 * behaviour beforehand through fields such as refused, silent and refuseDtmf. The lists are
 * written under the inherited mutex, possibly from the worker thread, so tests read them through
 * copy().
 */
#pragma once
// The call engine double with media: hold requests settle at once (the peer
// agrees) unless refused or left silent; transfers, conference joins, DTMF,
// codecs, levels and tones are recorded.

#include "../calls/FakeCallStack.h"

#include <platform/Clock.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace mediatest {

class FakeMediaStack : public callstest::FakeCallStack {
public:
    static constexpr int kPaused = 10;           // engine state of a held call
    static constexpr int kStreamsRunning = 7;    // engine state of a running call
    // State of a hold the peer has not answered; a call stays in it because nothing here settles
    // it later.
    static constexpr int kPausing = 9;

    sip::Result<std::int32_t> makeCallWithHeaders(std::int32_t accountId, const std::string& uri, bool audio,
                                                  const std::vector<std::pair<std::string, std::string>>& headers) override {
        {
            // The lock covers the headers alone and is released before makeCall, which leaves
            // makeCall free to take the same mutex.
            std::lock_guard lock(mutex);
            inviteHeaders = headers;
        }
        return makeCall(accountId, uri, audio);
    }
    sip::Result<void> holdCall(std::int32_t id) override { return request(id, true); }
    sip::Result<void> unholdCall(std::int32_t id) override { return request(id, false); }
    // Succeeds without looking the id up, so an error for a bad call or target has to come from
    // the layer above.
    sip::Result<void> transferCall(std::int32_t id, const std::string& uri) override {
        std::lock_guard lock(mutex);
        transfers.emplace_back(id, uri);
        return sip::Result<void>::success();
    }
    // Keeps the ids in the order given, which lets a test see which call was referred to which.
    sip::Result<void> transferCallToAnother(std::int32_t id, std::int32_t other) override {
        std::lock_guard lock(mutex);
        attended.emplace_back(id, other);
        return sip::Result<void>::success();
    }
    sip::Result<void> addToConference(std::uintptr_t conference, std::int32_t id) override {
        std::lock_guard lock(mutex);
        joined.emplace_back(conference, id);
        return sip::Result<void>::success();
    }
    sip::Result<void> sendDtmf(std::int32_t id, char digit) override {
        std::lock_guard lock(mutex);
        // Recorded before the refusal check, so a refused digit is in the list too. Without a
        // clock the time is the epoch value.
        dtmf.emplace_back(digit, clock ? clock->now() : platform::Clock::time_point{});
        (void)id;
        if (refuseDtmf) return sip::Result<void>::failure(sip::SIPError::pjError(refuseDtmf));
        return sip::Result<void>::success();
    }
    // Starts and stops go into one list, which keeps their order relative to each other.
    void playTone(int index) override {
        std::lock_guard lock(mutex);
        tones.emplace_back(index, true);
    }
    void stopTone(int index) override {
        std::lock_guard lock(mutex);
        tones.emplace_back(index, false);
    }
    std::vector<sip::StackCodecInfo> codecs() const override {
        std::lock_guard lock(mutex);
        return codecList;
    }
    std::int32_t setCodecPriority(const std::string& id, std::uint8_t priority) override {
        std::lock_guard lock(mutex);
        // Recorded before the search, so an id the engine does not know leaves an entry here
        // although the call returns 70006 and codecList is unchanged.
        prioritiesSet.emplace_back(id, priority);
        for (auto& codec : codecList) {
            if (codec.codecId == id) {
                // Stores the value as it comes, so a mapped level seen in codecList was mapped by
                // the caller.
                codec.priority = priority;
                return 0;
            }
        }
        return 70006;
    }
    std::optional<sip::StackOpusConfig> opusConfig() const override {
        std::lock_guard lock(mutex);
        return opus;
    }
    sip::Result<void> setOpusConfig(const sip::StackOpusConfig& config) override {
        std::lock_guard lock(mutex);
        // An unset opus stands for an engine without that configuration. A test has to fill it
        // before a change can succeed.
        if (!opus) return sip::Result<void>::failure(sip::SIPError::pjError(70006));
        opus = config;
        return sip::Result<void>::success();
    }
    void setCaptureLevel(float level) override {
        std::lock_guard lock(mutex);
        captureLevels.push_back(level);
    }
    void setPlaybackLevel(float level) override {
        std::lock_guard lock(mutex);
        playbackLevels.push_back(level);
    }

    // An established call as the engine reports it.
    void addRunningCall(std::int32_t id, bool held = false, bool incoming = false) {
        // Replaces an entry with the same id. The remote number is derived from it, so id 1 gives
        // user 201. A held call gets both the paused state and onHold, as after a settled hold.
        std::lock_guard lock(mutex);
        sip::StackCallInfo info;
        info.callId = id;
        info.incoming = incoming;
        info.engineState = held ? kPaused : kStreamsRunning;
        info.remoteInfo = "<sip:" + std::to_string(200 + id) + "@pbx>";
        info.lastStatus = 200;
        info.onHold = held;
        info.connectDuration = 10;
        calls[id] = info;
    }
    // Takes the mutex itself, so it must not be called with the mutex already held. The returned
    // copy can be examined while other threads go on recording.
    template <class T>
    std::vector<T> copy(const std::vector<T>& list) const {
        std::lock_guard lock(mutex);
        return list;
    }

    // Set by the fixture to the loop's clock, so DTMF times can be compared exactly.
    std::shared_ptr<platform::Clock> clock;
    std::vector<std::pair<std::string, std::string>> inviteHeaders;
    // Requests refused with a status, and calls whose peer never answers.
    std::set<std::int32_t> refused, silent;
    std::vector<std::pair<std::int32_t, bool>> holdRequests;  // id, hold
    std::vector<std::pair<std::int32_t, std::string>> transfers;
    std::vector<std::pair<std::int32_t, std::int32_t>> attended;
    std::vector<std::pair<std::uintptr_t, std::int32_t>> joined;
    std::vector<std::pair<char, platform::Clock::time_point>> dtmf;
    // 0 accepts digits; another value is returned as the status for each digit until it is set
    // back.
    std::int32_t refuseDtmf = 0;
    std::vector<std::pair<int, bool>> tones;  // index, started
    std::vector<sip::StackCodecInfo> codecList;
    std::vector<std::pair<std::string, std::uint8_t>> prioritiesSet;
    std::optional<sip::StackOpusConfig> opus;
    std::vector<float> captureLevels, playbackLevels;

private:
    // The request is recorded first, so refused and unknown calls count as asked too. Refusal is
    // checked before the lookup, and a refused call keeps its state.
    sip::Result<void> request(std::int32_t id, bool hold) {
        std::lock_guard lock(mutex);
        holdRequests.emplace_back(id, hold);
        if (refused.count(id)) return sip::Result<void>::failure(sip::SIPError::pjError(70013));
        auto found = calls.find(id);
        if (found == calls.end()) return sip::Result<void>::failure(sip::SIPError::Code::invalidCallId);
        // Reports success but leaves onHold as it was. Holding running call 1 gives state 9,
        // onHold false and mediaSettled false, so a caller that waits for the hold has to time
        // out.
        if (silent.count(id)) {
            found->second.engineState = hold ? kPausing : 11;  // Pausing / Resuming
            found->second.mediaSettled = false;
            return sip::Result<void>::success();
        }
        // State, onHold and mediaSettled change together under the lock, so a reader that takes it
        // never sees a half-settled call.
        found->second.engineState = hold ? kPaused : kStreamsRunning;
        found->second.onHold = hold;
        found->second.mediaSettled = true;
        return sip::Result<void>::success();
    }
};

}  // namespace mediatest
