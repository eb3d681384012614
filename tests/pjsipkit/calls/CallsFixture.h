/*
 * Runs a SIP engine for each test against one shared server and gathers what the call manager
 * reports, so that tests can poll for it. The same StackAccounts object serves the call manager as
 * its account directory and the service manager as its account manager; once the engine runs, it
 * adds and registers the account, and the stored registration result ends the wait in
 * startRuntime. Offers, state changes and dumps then land in RecordingDelegate, whose mutex
 * separates the engine side from the test thread. The harness, accounts and manager are null until
 * startRuntime has run.
 */
#pragma once
// Shared set-up of the call tests on the real engine: one kamailio per test
// program, the SIP runtime with the call manager and one account "bob" over
// TCP registered at it, and a delegate that records what the call manager
// reports.

#include "Eventually.h"
#include "RuntimeHarness.h"

#include <pjsipkit/calls/SIPCallManager.h>

#include <testsupport/KamailioServer.h>
#include <testsupport/Sipp.h>
#include <testsupport/TestCa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace callstest {

using namespace std::chrono_literals;

using sipcoretest::eventually;

// Adds one account through the stack to every started engine and registers
// it. With `listed` false the call layer is told of no account at all (and
// no default), while the engine still holds and registers it.
class StackAccounts : public sip::CoreSIPAccountManager, public sip::CallAccountDirectory {
public:
    // Keeps the address of the agent slot, not the agent, because this object is built before the
    // agent is created. The slot must therefore outlive every use made of it here.
    StackAccounts(std::shared_ptr<sip::SIPUserAgent>* agent, sip::StackAccountParams params)
        : agent_(agent), params_(std::move(params)) {}
    std::uint64_t numberOfAccounts() const override { return 1; }
    void reAddAllAccountsAfterRestart(std::function<void()> completion) override {
        sip::SIPRuntimeManager::onWorkerThreadWhenRunning([this, completion](sip::Result<void> running) {
            // A failed start or an empty slot gives a null stack. The account is then skipped, but
            // completion still runs, so whoever waits for the re-adding can go on.
            sip::SIPStack* stack = running && *agent_ ? (*agent_)->stack() : nullptr;
            if (stack) {
                auto added = stack->addAccount(params_);
                if (added) {
                    // The id is stored before registration is requested, so account() already
                    // carries it when the registration result comes in.
                    id_ = added.value();
                    stack->setRegistration(id_, true);
                }
            }
            completion();
        });
    }
    bool sipRegistrationProgessActive() const override { return false; }
    void refreshRegistrationOfDefaultAccount() override {}
    int onAccountState(LinphoneAccount*, const sip::PjsuaRegInfo& info) override {
        // A 200 with an expiration of 0 does not count as registered. Nothing here clears the flag
        // again, so it means that a registration has succeeded at some time, not that one is
        // current.
        if (info.code == 200 && info.expiration > 0) registered = true;
        return 1;
    }
    std::vector<sip::CallAccount> allAccounts() const override {
        if (!listed) return {};
        return {account()};
    }
    std::optional<sip::CallAccount> defaultAccount() const override {
        if (!listed) return std::nullopt;
        return account();
    }
    sip::CallAccount account() const {
        // Built anew on each call from the current atomics: the id is -1 until the stack has
        // accepted the account, and the last field changes from 0 to 200 on registration. Host
        // "localhost" with port 5070 gives "localhost:5070".
        return sip::CallAccount{id_.load(), params_.host + ":" + std::to_string(params_.port), params_.tls,
                                params_.user + "@" + params_.host, true, registered ? 200 : 0};
    }
    std::atomic<bool> registered{false};
    std::atomic<bool> listed{true};

private:
    std::shared_ptr<sip::SIPUserAgent>* agent_;
    sip::StackAccountParams params_;
    std::atomic<std::int32_t> id_{-1};
};

struct RecordingDelegate : sip::SIPCallManagerDelegate {
    struct Dump {
        sip::UUID call;
        std::string text;
    };

    // Whether an offered call is taken.
    std::atomic<bool> take{true};
    // Runs inside the offer, on the SIP worker, before it answers.
    std::function<void(sip::SIPCallManager&, const std::shared_ptr<sip::Call>&)> onReceive;

    // Guards the three lists below. The onReceive hook is not covered by it, so set the hook
    // before a call can arrive.
    std::mutex mutex;
    std::vector<std::shared_ptr<sip::Call>> received;
    std::vector<sip::CallInviteState> states;
    std::vector<Dump> dumps;

    bool callManagerDidReceive(sip::SIPCallManager& manager, const std::shared_ptr<sip::Call>& call,
                               const sip::CallAccount&) override {
        {
            // The lock ends before onReceive runs, because the hook may use this recorder again
            // and std::mutex cannot be locked twice by one thread. Recording first also lets the
            // test thread see the call while the offer is still undecided.
            std::lock_guard lock(mutex);
            received.push_back(call);
        }
        if (onReceive) onReceive(manager, call);
        return take;
    }
    void callManagerDidUpdate(sip::SIPCallManager&, const std::shared_ptr<sip::Call>& call) override {
        std::lock_guard lock(mutex);
        // Stores the state as it is at this report, so saw() still finds a short-lived state after
        // the call has moved on. The list mixes the states of all calls in the test.
        states.push_back(call->inviteState());
    }
    void callManagerReceiveCallDump(sip::SIPCallManager&, const std::string& dump,
                                    const std::shared_ptr<sip::Call>& call) override {
        std::lock_guard lock(mutex);
        dumps.push_back(Dump{call->uuid(), dump});
    }
    bool saw(sip::CallInviteState state) {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::size_t receivedCount() {
        std::lock_guard lock(mutex);
        return received.size();
    }
    std::shared_ptr<sip::Call> receivedAt(std::size_t index) {
        std::lock_guard lock(mutex);
        // With one recorded call, index 0 returns it and index 1 returns null instead of reading
        // past the end.
        return index < received.size() ? received[index] : nullptr;
    }
    std::vector<std::string> dumpsOf(const sip::UUID& call) {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& dump : dumps) {
            if (dump.call == call) texts.push_back(dump.text);
        }
        return texts;
    }
};

class CallsFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        // Ownership moves to the static pointer before the server is started, so the suite's
        // tear-down frees the CA even if the server fails to start.
        ca = std::move(*created).release();
        auto server = testsupport::KamailioServer::start(*ca, {.user = "alice", .password = "secret"});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server).release();
    }
    static void TearDownTestSuite() {
        // The server goes before the CA it was started with. Both pointers are cleared because
        // they are shared by every suite derived from this fixture.
        delete kamailio;
        kamailio = nullptr;
        delete ca;
        ca = nullptr;
    }

    // The runtime with the call manager and one account "bob" over TCP or TLS.
    void startRuntime(bool tls = false) {
        sipcoretest::RuntimeHarness::Options options;
        options.logLevel = 4;  // SIP messages, for the failure report
        if (tls) options.rootCAListPath = kamailio->caFile().string();
        harness = std::make_unique<sipcoretest::RuntimeHarness>(options);
        sip::StackAccountParams params;
        params.user = "bob";
        params.password = "bob-Pw7";  // credentials a foreign challenge must not get
        params.host = "localhost";
        params.tls = tls;
        params.port = tls ? kamailio->tlsPort() : kamailio->tcpPort();
        accounts = std::make_shared<StackAccounts>(&harness->agent, params);
        // The stack is looked up through the slot at each use, since no agent exists yet at this
        // point; an empty slot yields null.
        auto agentSlot = &harness->agent;
        manager = sip::SIPCallManager::create(sip::CallEnvironment{
            [agentSlot] { return *agentSlot ? (*agentSlot)->stack() : nullptr; }, accounts, nullptr});
        manager->setDelegate(delegate);
        sip::SIPServiceManager::initiateWithManagers(sip::SIPServiceManager::Managers{
            sip::SIPRuntimeManager::instance(), harness->push, harness->logManager, &sip::SIPSettings::shared(),
            harness->stun.get(), accounts, manager, nullptr, harness->transports});
        harness->createAgent();
        ASSERT_TRUE(harness->waitStarted());
        ASSERT_TRUE(eventually([&] { return accounts->registered.load(); })) << kamailio->logTail();
    }

    void TearDown() override {
        // The layer's log tells what went wrong on the wire.
        if (HasFailure() && harness) {
            const auto lines = harness->log->lines();
            // 1000 lines start the output at 600; with 400 or fewer it starts at 0, which also
            // keeps the unsigned subtraction from wrapping.
            const std::size_t from = lines.size() > 400 ? lines.size() - 400 : 0;
            for (std::size_t i = from; i < lines.size(); ++i) std::cerr << lines[i] << "\n";
        }
        // The manager's stack callback points into the harness, so this reference is dropped
        // first.
        manager.reset();
        harness.reset();
    }

    static inline testsupport::TestCa* ca = nullptr;
    static inline testsupport::KamailioServer* kamailio = nullptr;
    std::unique_ptr<sipcoretest::RuntimeHarness> harness;
    std::shared_ptr<StackAccounts> accounts;
    std::shared_ptr<sip::SIPCallManager> manager;
    // Exists before startRuntime, so a test can set take or onReceive before the first call.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace callstest
