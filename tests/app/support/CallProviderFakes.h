/*
 * Plays the SIP layer for the call provider: calls live in a map by uuid, filled by the test
 * through add or by the provider through initiateCall, and looked up from there. A test sets the
 * outcome fields first, lets the provider act, and then reads ops, lookups and externalFlags.
 * Unlike the call control recorders this one has no lock, so it has to be used from one thread at
 * a time.
 */
#pragma once
// The call provider's stand-ins for unit tests: a recording SIP link whose
// calls, creation failures and registration are set by the test, and a
// platform audio session that records what was asked of it.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CallControlFakes.h"
#include "app/CallProviderDelegate/CallProviderSIPLink.h"
#include "pjsipkit/SIPError.h"
#include "pjsipkit/media/AudioSessionPort.h"
#include "testsupport/RecordingAudioSession.h"
#include "platform/MainQueue.h"

namespace apptest {

using RecordingAudioSession = testsupport::RecordingAudioSession;

// Completes everything at once on the calling thread, except the
// registration wait, which answers on the main queue as the layer does.
class FakeCallProviderSIPLink final : public app::CallProviderSIPLink {
public:
    // The call stays in the map with its state unchanged; a test that needs it ended applies an
    // engine record itself.
    void hangup(CallPtr call, std::optional<std::uint32_t>, std::function<void(bool)> completion) override {
        record("hangup", call);
        if (completion) completion(true);
    }
    void hangupAllCalls(CallPtr) override { record("hangupAllCalls"); }
    void answer(CallPtr call, VoidCompletion completion) override {
        record("answer", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void transfer(CallPtr call, const std::string&, VoidCompletion completion) override {
        record("transfer", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void hold(CallPtr call, VoidCompletion completion) override {
        record("hold", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void unhold(CallPtr call, bool, VoidCompletion completion) override {
        record("unhold", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void attendedTransfer(CallPtr call, CallPtr, VoidCompletion completion) override {
        record("attendedTransfer", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void unHoldCallsAndAddToConference(CallPtr call, CallPtr, VoidCompletion completion) override {
        record("conference", call);
        // Read at the call, so a failing conference needs groupResult set beforehand.
        if (completion) completion(groupResult);
    }
    void listAllCalls(std::function<void(std::vector<CallPtr>)> completion) override {
        std::vector<CallPtr> list;
        // Walks the map, so the list is ordered by uuid, not by creation.
        for (const auto& [uuid, call] : calls) list.push_back(call);
        completion(list);
    }
    void call(const sip::UUID& uuid, std::function<void(CallPtr)> completion) override {
        // Counted apart from ops, so lookups do not disturb a comparison of names(). An unknown
        // uuid answers with null.
        ++lookups;
        const auto it = calls.find(uuid);
        completion(it == calls.end() ? nullptr : it->second);
    }
    void initiateCall(const std::string& number, const sip::UUID& uuid,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        record("initiateCall", nullptr, number);
        // With 2 the first two attempts fail and the third creates a call. A negative value is not
        // counted down, so each attempt fails. Failed attempts are recorded in ops too.
        if (failuresBeforeCreation != 0) {
            if (failuresBeforeCreation > 0) --failuresBeforeCreation;
            return completion(sip::Result<CallPtr>::failure(sip::SIPError(sip::SIPError::Code::errorCreatingCallObject)));
        }
        // The call is in the map before the completion runs, so the completion can already look it
        // up.
        auto made = add(uuid, false, createdState);
        completion(sip::Result<CallPtr>::success(made));
    }
    // Keeps repeated values too, so a test sees how often the flag was set.
    void setIsOneExternalCallRegistered(bool value) override { externalFlags.push_back(value); }
    void onWorkerThreadWhenRunning(std::function<void()> work) override { work(); }
    void refreshInfos(const CallPtr& call) override {
        record("refreshInfos", call);
        // Here a test can change the call in the way a fresh engine report would, before
        // refreshInfos returns.
        if (onRefresh) onRefresh(*call);
    }
    void sendDTMF(const CallPtr& call, const std::string& digits, bool, VoidCompletion completion) override {
        record("dtmf", call, digits);
        // Answers with a timeout failure whatever the digits; no field changes this.
        completion(sip::Result<void>::failure(sip::SIPError(sip::SIPError::Code::timeout)));
    }
    void waitForRegisteredAccount(double, std::function<void(bool)> completion) override {
        record("waitForRegisteredAccount");
        // Taken when the wait begins, not when the main queue gets to the answer: changing
        // registered in between affects only the next wait. The copy also keeps the queued block
        // independent of this object.
        const bool result = registered;
        platform::MainQueue::async([completion, result] { completion(result); });
    }
    void setMute(bool mute) override { record("mute", nullptr, mute ? "true" : "false"); }
    void startAudioIfNeeded(const std::string&, const std::string&, int) override { record("startAudio"); }
    void stopAudio() override { record("stopAudio"); }

    // A call of the layer under `uuid`, in the engine state given.
    CallPtr add(const sip::UUID& uuid, bool incoming, int engineState = EngineRecords::kOutgoingRinging) {
        // Ids follow the size of the map, starting at 1. Adding under a uuid already present
        // replaces its call.
        auto made = records.make(static_cast<std::int32_t>(calls.size() + 1), incoming);
        made->setUuid(uuid);
        // An outgoing call leaves make already ringing, so only other cases need a second record.
        // An incoming call added without a state gets kOutgoingRinging here; pass
        // kIncomingReceived for one that rings as incoming.
        if (engineState != EngineRecords::kOutgoingRinging || incoming) records.apply(*made, engineState, 0, 0);
        calls[uuid] = made;
        return made;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& op : ops) out.push_back(op.first);
        return out;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& op : ops) n += op.first == name;
        return n;
    }

    EngineRecords records;
    std::map<sip::UUID, CallPtr> calls;
    // Name and detail of each operation, in order. The detail is the dialled number, the digits or
    // the mute value, and otherwise empty.
    std::vector<std::pair<std::string, std::string>> ops;
    std::vector<bool> externalFlags;
    int lookups = 0;
    int failuresBeforeCreation = 0;  // -1: never created
    int createdState = EngineRecords::kOutgoingRinging;  // the engine state of a created call
    bool registered = true;
    sip::Result<void> groupResult = sip::Result<void>::success();
    std::function<void(sip::Call&)> onRefresh;

private:
    // The call is accepted but not kept, so ops cannot tell which call an operation was for.
    void record(std::string name, const CallPtr& = nullptr, std::string detail = {}) {
        ops.emplace_back(std::move(name), std::move(detail));
    }
};

}  // namespace apptest
