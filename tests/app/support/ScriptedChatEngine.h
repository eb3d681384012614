/*
 * Plays the engine's part under the chat service: requests become text entries in one ordered log,
 * and preset fields decide what comes back. Connect, disconnect and repair requests park their
 * completions in queues, so a test can look at the service while it is still waiting and then
 * release the oldest one with a result. The other requests are answered at once, on the calling
 * thread. The fixture puts this engine into an environment whose background work runs inline, and
 * a test builds the service from that environment.
 */
#pragma once
// A chat engine facade for unit tests of the chat service: it records every
// call; connection and repair completions wait until the test answers them.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ErrorStoreForTests.h"
#include "ServiceTestSupport.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/VelistoMessageHandler/ChatEngine.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"

namespace apptest {

using Err = dazererkit::MessageHandlerError;
using Completion = app::ChatEngine::Completion;

// Records every call; connection completions wait until the test answers them.
struct ScriptedEngine final : app::ChatEngine {
    // Guards the log, both completion queues and roster lookups. The preset answers are read
    // without it, so set them before another thread can call the engine.
    std::mutex mutex;
    dazererkit::HandlerResult<int> startResult{0};
    std::function<void()> duringStart;
    std::optional<Err> logOffError;
    int logOffsRefusedAsStarting = 0;  // the next this many log-offs meet a start in progress
    // Mutable because the const startupInProgress() counts it down: with 2, two looks see a
    // running start and the third does not.
    mutable int startRunningFor = 0;   // a start runs for the next this many looks
    std::vector<std::string> calls;  // "start", "logOff <store> <remove>", "disconnect <t>", "connect <t>"
    std::deque<Completion> pending;
    // Set by the test alone; start() leaves it as it is, even when it returns success.
    bool isStarted = false;

    dazererkit::HandlerResult<int> start(const dazererkit::SetupData&, const dazererkit::ExtendedSetupData& extended) override {
        record("start " + extended.hardwareIdentifier + " " + extended.deviceName +
               (extended.useHTTPHandler ? " http" : ""));
        // Runs with the mutex free and before the result is returned, so the hook can call the
        // engine again as if in the middle of a start.
        if (duringStart) duringStart();
        return startResult;
    }
    dazererkit::HandlerResult<std::monostate> logOffFromChat(const std::string& store, bool remove) override {
        record("logOff " + store + (remove ? " true" : " false"));
        // This refusal comes before logOffError: with a count of 1 and an error set, the first
        // log-off gets startUpInProgress and the second gets the error.
        if (logOffsRefusedAsStarting > 0) {
            --logOffsRefusedAsStarting;
            return Err(Err::Case::startUpInProgress);
        }
        if (logOffError) return *logOffError;
        return std::monostate{};
    }
    void refuseStarts() override { record("refuseStarts"); }
    bool startupInProgress() const override {
        if (startRunningFor == 0) return false;
        --startRunningFor;
        return true;
    }
    void disconnectClient(double t, Completion c) override { queue("disconnect", t, std::move(c)); }
    void reConnectClient(double t, Completion c) override { queue("connect", t, std::move(c)); }
    bool started() const override { return isStarted; }
    // Public so that a test can call the stored handler itself and so play an event coming from
    // the engine.
    NotifyHandler onNotify;
    HttpHandler onHttp;
    void setNotifyHandler(NotifyHandler h) override { onNotify = std::move(h); }
    void setHttpHandler(HttpHandler h) override { onHttp = std::move(h); }
    std::string own = "me@localhost";
    std::string ownUser() override { return own; }
    void rescanUserDevices(const std::string& user) override { record("rescan " + user); }
    // The roster entries by address (their subscription state numbers).
    std::map<std::string, std::int64_t> roster;
    std::optional<dazererkit::RosterDataModel> getRosterItem(const std::string& user) override {
        // Takes the same mutex as the log, so a test that changes the roster while other threads
        // run must hold it too.
        std::lock_guard lock(mutex);
        auto it = roster.find(user);
        if (it == roster.end()) return std::nullopt;
        dazererkit::RosterDataModel item;
        item.address = user;
        item.subsType = it->second;
        return item;
    }
    void addToRoster(const std::string& user, const std::string& name) override { record("add " + user + " " + name); }
    void subscribeToRoster(const std::string& user, const std::string& name, const std::string& message) override {
        record("subscribe " + user + " " + name + " (" + message + ")");
    }
    void ackSubscriptionRequest(const std::string& user, bool doAck) override {
        record("ack " + user + (doAck ? " true" : " false"));
    }
    // What the server answers a presence read with (none: no item).
    std::optional<dazererkit::PEPStateInfo> serverRecord;
    void pepStateInfo(const std::string& user, dazererkit::MessageHandler::PepStateInfoCompletion done) override {
        // The completion runs before this returns, unlike those of the connection calls.
        record("pepStateInfo " + user);
        if (serverRecord) done(*serverRecord);
        else done(dazererkit::PepStateLoadingError::itemNotFound);
    }
    void updateOwnPEPStatus(const dazererkit::PEPState& state) override {
        // A state without text still leaves the blank after the number, so the entry ends in a
        // space.
        record("publish " + std::to_string(state.globalPEPState()) + " " + state.text.value_or(""));
    }
    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<dazererkit::ChatDate> until) override {
        // Notes only that an end time was given, not which one.
        record("phone " + std::to_string(static_cast<int>(status)) + (until ? " until" : ""));
    }
    std::vector<int> repairs;  // the flag number of each check: 1 data, 3 data and rescan
    std::deque<RepairCompletion> pendingRepairs;
    void checkAndRepairServerDeviceData(std::vector<dazererkit::CheckAndRepairTask> tasks, RepairCompletion c) override {
        int flags = 0;
        // Flags are or-ed, so order and repeats do not matter: checkData alone gives 1, with
        // another task 3, and an empty list 0.
        for (auto t : tasks) flags |= t == dazererkit::CheckAndRepairTask::checkData ? 1 : 2;
        std::lock_guard lock(mutex);
        repairs.push_back(flags);
        pendingRepairs.push_back(std::move(c));
    }
    void answerRepair(dazererkit::HandlerResult<bool> result) {
        RepairCompletion c;
        {
            std::lock_guard lock(mutex);
            // A failed assertion returns from this function at once, so no completion is called.
            ASSERT_FALSE(pendingRepairs.empty());
            c = std::move(pendingRepairs.front());
            pendingRepairs.pop_front();
        }
        c(std::move(result));
    }

    // Locks the mutex itself, which is not recursive: never call it with the mutex held.
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    void queue(const char* what, double t, Completion c) {
        char text[64];
        // One decimal place, so a delay of 2 is logged as "connect 2.0".
        std::snprintf(text, sizeof text, "%s %.1f", what, t);
        // One lock covers both pushes, so log entries and waiting completions keep the same order
        // across threads.
        std::lock_guard lock(mutex);
        calls.emplace_back(text);
        pending.push_back(std::move(c));
    }
    // Answers the oldest waiting connection call.
    void answer(dazererkit::HandlerResult<std::monostate> result) {
        Completion c;
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(pending.empty());
            c = std::move(pending.front());
            pending.pop_front();
        }
        // Called after the lock is released, because a completion may call the engine again, and
        // that would lock the same mutex.
        c(std::move(result));
    }
    void answerOk() { answer(std::monostate{}); }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Empties the log as it returns it, so the next take() shows only later calls; waiting
        // completions stay queued.
        return std::exchange(calls, {});
    }
};


// The chat service's unit-test base: the service fixture's fakes, an error
// store of its own and an environment over the scripted engine (background
// work runs inline).
class ChatServiceFixture : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        errors = makeErrorStore(settings, logger, center);
        env.engine = engine;
        // A plain pointer: the store has to outlive the service that uses it.
        env.errorStateStore = errors.get();
        env.logger = logger;
        env.background = [](std::function<void()> work) { work(); };
    }
    void TearDown() override {
        // The service goes first, then the main queue's pending work runs while the error store
        // still exists, and only then is the store freed.
        service.reset();
        loop->runPending();
        errors.reset();
        ServiceFixture::TearDown();
    }
    app::AppErrorState xmpp() const { return errors->value(app::AppErrorStateStore::Key::xmpp); }

    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    app::VelistoMessageHandler::Environment env;
    std::shared_ptr<app::VelistoMessageHandler> service;
};

}  // namespace apptest
