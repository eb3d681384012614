/*
 * Records what call control asks of its collaborators, so a test can act and then compare names,
 * details and counts. The recorders guard their lists with a mutex, since calls may come from
 * several threads, and most answers are given at once on the calling thread. The calls passed
 * around are real sip::Call objects: EngineRecords fills a StackCallInfo and hands it to
 * refreshInfos, and LetterCalls builds on that to give each call a short name that a test can
 * write and read back.
 */
#pragma once
// Recording stand-ins for call control's unit tests: the call manager, the
// service object's calls of the SIP event receiver, the alert presenter and
// the event tracker; and calls built from engine records without an engine.

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Models/Anruf/CallManagerLink.h"
#include "app/Service/SIPDelegateHandler.h"
#include "framework/EventTracker/EventTracker.h"
#include "pjsipkit/calls/Call.h"

namespace apptest {

// Operations are recorded before their completion runs, so a completion that looks at ops() finds
// its own operation there. None of them changes the state of the call.
class FakeCallManagerLink final : public app::CallManagerLink {
public:
    // The detail is the number of a transfer, "true" or "false" for an unhold, the second call's
    // uuid for an attended transfer, and otherwise empty.
    struct Op {
        std::string name;
        std::shared_ptr<sip::Call> call;
        std::string detail;
    };
    void hangup(CallPtr call, std::optional<std::uint32_t>, std::function<void(bool)> completion) override {
        record("hangup", call);
        if (completion) completion(true);
    }
    // The recorded call is the one to be spared, not one that is hung up.
    void hangupAllCalls(CallPtr except) override { record("hangupAllCalls", except); }
    void answer(CallPtr call, VoidCompletion completion) override {
        record("answer", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void transfer(CallPtr call, const std::string& number, VoidCompletion completion) override {
        record("transfer", call, number);
        // Taken only after record has returned: record locks the same mutex, which is not
        // recursive, so the other order would deadlock.
        std::lock_guard lock(mutex_);
        // Kept instead of answered, so the test decides when and how the transfer ends by calling
        // it.
        pendingTransfers.push_back(std::move(completion));
    }
    void hold(CallPtr call, VoidCompletion completion) override {
        record("hold", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void unhold(CallPtr call, bool allowOtherUnhold, VoidCompletion completion) override {
        record("unhold", call, allowOtherUnhold ? "true" : "false");
        if (completion) completion(sip::Result<void>::success());
    }
    void attendedTransfer(CallPtr call, CallPtr secondCall, VoidCompletion completion) override {
        record("attendedTransfer", call, secondCall ? secondCall->uuid().toString() : "");
        // Read at the moment of the call, so a test that wants a failure sets attendedResult
        // beforehand.
        if (completion) completion(attendedResult);
    }
    // The second call is not recorded, and the operation's name is "conference".
    void unHoldCallsAndAddToConference(CallPtr call, CallPtr, VoidCompletion completion) override {
        record("conference", call);
        if (completion) completion(sip::Result<void>::success());
    }
    void listAllCalls(std::function<void(std::vector<CallPtr>)> completion) override {
        // The list is copied under the lock and handed over after it is released, so the
        // completion may call this object again without deadlock. The query itself is not
        // recorded.
        std::vector<CallPtr> list;
        {
            std::lock_guard lock(mutex_);
            list = callList;
        }
        completion(list);
    }

    // Returns a copy, so the caller can walk it while other threads go on recording.
    std::vector<Op> ops() const {
        std::lock_guard lock(mutex_);
        return ops_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& op : ops()) out.push_back(op.name);
        return out;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& op : ops()) n += op.name == name;
        return n;
    }

    sip::Result<void> attendedResult = sip::Result<void>::success();
    std::vector<VoidCompletion> pendingTransfers;
    std::vector<CallPtr> callList;

private:
    // Takes the mutex itself; callers must not hold it.
    void record(std::string name, const CallPtr& call, std::string detail = {}) {
        std::lock_guard lock(mutex_);
        ops_.push_back({std::move(name), call, std::move(detail)});
    }
    mutable std::mutex mutex_;
    std::vector<Op> ops_;
};

// Keeps the alerts in the order presented. The tag and allowReplace are stored but not acted on: a
// second alert with the same tag is added, not put in place of the first.
class RecordingAlerts final : public app::AlertPresenterLink {
public:
    struct Shown {
        app::AlertModel alert;
        std::string tag;
        bool allowReplace;
    };
    void present(app::AlertModel alert, const std::string& tag, bool allowReplace) override {
        std::lock_guard lock(mutex);
        shown.push_back({std::move(alert), tag, allowReplace});
    }
    void openAppSettings() override {}
    std::size_t count() {
        std::lock_guard lock(mutex);
        return shown.size();
    }
    // Public so that a test can hold it while reading shown directly. Do not hold it when calling
    // count(), which locks it again.
    std::mutex mutex;
    std::vector<Shown> shown;
};

// Writes each recorded call as one string, the name and, where there is an argument, a colon and
// its value, so a test can compare whole sequences with snapshot().
class RecordingDelegateService : public app::SIPDelegateServiceLink {
public:
    void registerSIPAccount(app::RegisterAccountReason reason) override { add("register:" + app::rawValue(reason)); }
    void updateReadableName(std::function<void()> completion) override {
        add("updateReadableName");
        completion();
    }
    void logCurrentAccounts() override { add("logCurrentAccounts"); }
    // Answers from the field without leaving an entry in calls.
    std::optional<std::string> accountForRegisterUserName() override { return userName; }
    void requestSIPDataInBackground(framework::AccountSuffix suffix) override {
        add("requestSIPData:" + std::string(framework::rawValue(suffix)));
    }
    void removeMobileSipProvisioning(bool justLocal, std::function<void(std::optional<std::string>)> completion) override {
        add(std::string("removeProvisioning:") + (justLocal ? "local" : "server"));
        completion(std::nullopt);
    }
    void clearLastSIPRegisterTryDate() override { add("clearLastSIPRegisterTryDate"); }
    // The seconds are cut to a whole number: 2.9 is recorded as "performFetch:2".
    void performFetch(double after) override { add("performFetch:" + std::to_string(static_cast<int>(after))); }
    void sendDump(const std::string& dump) override { add("dump:" + dump); }
    // A missing token gives "token:-", which keeps it apart from an empty one, "token:".
    void updateVoipPushToken(const std::optional<std::string>& token) override { add("token:" + token.value_or("-")); }
    void startBackgroundTask(const std::string& id) override { add("startTask:" + id); }
    void endBackgroundTask(const std::string& id) override { add("endTask:" + id); }
    void terminateApplication() override { add("terminate"); }

    // Compares whole entries, argument included: "performFetch" does not count "performFetch:2".
    int count(const std::string& entry) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& e : calls) n += e == entry;
        return n;
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(entry));
    }
    std::optional<std::string> userName;
    std::mutex mutex;
    std::vector<std::string> calls;
};

class RecordingEvents final : public framework::EventTrackerExecuter {
public:
    void trackEvent(const framework::CodableEvent& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    int count(const std::string& raw) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& e : events) n += e.rawValue == raw;
        return n;
    }
    std::mutex mutex;
    std::vector<framework::CodableEvent> events;
};

// Calls refreshed from hand-made engine records (liblinphone's call states).
struct EngineRecords {
    static constexpr int kIncomingReceived = 1;
    static constexpr int kOutgoingRinging = 5;
    static constexpr int kStreamsRunning = 8;
    static constexpr int kEnd = 14;

    // The call is refreshed before it is returned, so it already has its direction, remote party
    // and a ringing state: 1 when incoming, 5 when outgoing.
    std::shared_ptr<sip::Call> make(std::int32_t id, bool incoming, const std::string& remote = "\"Anna\" <sip:201@pbx>") {
        auto call = std::make_shared<sip::Call>(id, std::nullopt, std::nullopt, environment);
        apply(*call, incoming ? kIncomingReceived : kOutgoingRinging, 0, 0, remote, incoming);
        return call;
    }
    // Replaces the whole record. Without incoming the call keeps its direction, but without remote
    // it becomes Anna's, so pass remote again for a call made with another one.
    void apply(sip::Call& call, int engineState, int status, double connected, const std::string& remote = "\"Anna\" <sip:201@pbx>",
               std::optional<bool> incoming = std::nullopt) {
        sip::StackCallInfo info;
        info.callId = call.pjsua_call_id();
        info.engineState = engineState;
        info.lastStatus = status;
        info.connectDuration = connected;
        info.remoteInfo = remote;
        info.incoming = incoming.value_or(call.incoming());
        call.refreshInfos(info);
    }
    // Shared by the calls made here. Its first function yields a null SIPStack, so no engine
    // stands behind them, and its last returns a constant, the same on each run.
    std::shared_ptr<sip::CallEnvironment> environment = std::make_shared<sip::CallEnvironment>(
        sip::CallEnvironment{[] { return static_cast<sip::SIPStack*>(nullptr); }, nullptr, [] { return 1'700'000'000.0; }});
};

// Calls named by one letter, made from engine records: "a".."z" outgoing,
// "A".."Z" incoming and ringing (remote display name: the letter).
class LetterCalls {
public:
    std::shared_ptr<sip::Call> operator()(const std::string& name) {
        // The lookup inserts an empty entry, so made_.size() below already counts the new call.
        // With "A" first and "b" second, A is incoming with id 1 and sip:21@pbx, b outgoing with
        // id 2 and sip:22@pbx. Later lookups return the same object.
        auto& made = made_[name];
        if (!made) {
            made = records.make(static_cast<std::int32_t>(made_.size()), std::isupper(static_cast<unsigned char>(name[0])) != 0,
                                "\"" + name + "\" <sip:2" + std::to_string(made_.size()) + "@pbx>");
            // Runs once per call, after it is stored, so the hook may look the call up by its
            // name.
            if (onMade) onMade(*made);
        }
        return made;
    }
    std::string nameOf(const std::shared_ptr<sip::Call>& call) const {
        for (const auto& [name, made] : made_)
            if (made == call) return name;
        // "-" stands for no call, "?" for a call not made here.
        return call ? "?" : "-";
    }
    std::vector<std::shared_ptr<sip::Call>> list(const std::string& names) {
        std::vector<std::shared_ptr<sip::Call>> calls;
        // One call per character, made when new: "aB" gives a, then B.
        for (char c : names) calls.push_back((*this)(std::string(1, c)));
        return calls;
    }
    // The call connected for `seconds` (held or not), as the engine reports it.
    void connect(const std::string& name, double seconds, bool held = false) {
        // Makes the call first if the name is new.
        auto call = (*this)(name);
        sip::StackCallInfo info;
        info.callId = call->pjsua_call_id();
        info.engineState = EngineRecords::kStreamsRunning;
        info.lastStatus = 200;
        info.connectDuration = seconds;
        // A held call stays in the running state; only this flag tells it apart.
        info.onHold = held;
        info.incoming = call->incoming();
        // The display name stays the letter, but the address becomes sip:2@pbx, without the digits
        // given when the call was made.
        info.remoteInfo = "\"" + name + "\" <sip:2@pbx>";
        call->refreshInfos(info);
    }

    EngineRecords records;
    std::function<void(sip::Call&)> onMade;

private:
    std::map<std::string, std::shared_ptr<sip::Call>> made_;
};

}  // namespace apptest
