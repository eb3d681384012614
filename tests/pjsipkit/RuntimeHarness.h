/*
 * Prepares a registry of managers in the constructor but starts no engine: the stored factory goes
 * to the agent in createAgent, and waitStarted then waits for the start. The account double
 * reaches the engine through the static slot agentForTests, which createAgent fills and the
 * destructor clears. Registration codes come back through onAccountState into a list guarded by a
 * mutex, where the test thread waits for them. Registry, settings and logger are shared by the
 * process, so harnesses must live one after another, and an account must be configured before the
 * start that should add it.
 */
#pragma once
// A running SIP layer on the real engine for integration tests: a registry
// with test doubles of the account and push managers (the parts that own the
// real ones build on this runtime), a private defaults suite and engine
// folder, and the user agent started on them.

#include "LogCollector.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogfileManager.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStunManager.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/TransportManager.h>

#include "LinphoneStack.h"

#include <platform/DefaultsSuite.h>
#include <testsupport/TempDir.h>

#include <linphone/core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sipcoretest {

using namespace std::chrono_literals;

// Adds one account to every freshly started engine and records the
// registration results the engine glue reports.
class TestAccountManager : public sip::CoreSIPAccountManager {
public:
    struct Account {
        std::string identity{};  // "sip:bob@localhost"
        std::string server{};    // "sip:localhost:PORT;transport=tcp"
        std::string user{};
        std::string password{};
    };

    // Only stores the account; addAccount copies it later on the worker. A call made after that
    // has no effect on the engine until the next re-add.
    void configure(Account account) {
        std::lock_guard lock(mutex_);
        account_ = std::move(account);
        configured_ = true;
    }
    std::uint64_t numberOfAccounts() const override {
        std::lock_guard lock(mutex_);
        return configured_ ? 1 : 0;
    }
    // The count rises at the call, not when the account is added. The completion also runs when
    // the engine failed to start, so the caller is not left waiting. The closure holds a bare
    // `this`: the manager must outlive the queued work.
    void reAddAllAccountsAfterRestart(std::function<void()> completion) override {
        ++reAdds;
        sip::SIPRuntimeManager::onWorkerThreadWhenRunning([this, completion](sip::Result<void> running) {
            if (running) addAccount();
            completion();
        });
    }
    bool sipRegistrationProgessActive() const override { return false; }
    void refreshRegistrationOfDefaultAccount() override {}
    int onAccountState(LinphoneAccount*, const sip::PjsuaRegInfo& info) override {
        std::lock_guard lock(mutex_);
        codes_.push_back(info.code);
        cv_.notify_all();
        return 1;
    }

    // Waits until `count` results have arrived; returns them.
    std::vector<std::int64_t> waitForResults(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // Counts from the creation of this object, not from this call: after one result, wait for
        // 2 to see the next. On a timeout the list is returned as it stands, so callers must check
        // its size.
        cv_.wait_for(lock, limit, [&] { return codes_.size() >= count; });
        return codes_;
    }
    std::vector<std::int64_t> results() const {
        std::lock_guard lock(mutex_);
        return codes_;
    }

    std::atomic<int> reAdds{0};

private:
    void addAccount() {
        Account account;
        {
            // Copied so that the lock is free during the engine calls below: a state reported from
            // inside them on this thread would lock the same non-recursive mutex in onAccountState
            // and hang.
            std::lock_guard lock(mutex_);
            account = account_;
        }
        auto agent = agentForTests();
        LinphoneCore* core = agent && agent->stack() ? agent->stack()->core() : nullptr;
        // Without an engine nothing is added and no error is raised; a test notices it by the
        // missing registration results.
        if (!core) return;
        LinphoneFactory* factory = linphone_factory_get();
        LinphoneAccountParams* params = linphone_core_create_account_params(core);
        LinphoneAddress* identity = linphone_factory_create_address(factory, account.identity.c_str());
        LinphoneAddress* server = linphone_factory_create_address(factory, account.server.c_str());
        linphone_account_params_set_identity_address(params, identity);
        linphone_account_params_set_server_address(params, server);
        linphone_account_params_set_register_enabled(params, TRUE);
        linphone_account_params_set_expires(params, 600);
        // The credentials go in before the account, so that they are there if its first
        // registration is challenged. They are bound to the domain localhost with the realm left
        // open. With an empty user none are added.
        if (!account.user.empty()) {
            LinphoneAuthInfo* auth = linphone_factory_create_auth_info(
                factory, account.user.c_str(), nullptr, account.password.c_str(), nullptr, nullptr, "localhost");
            linphone_core_add_auth_info(core, auth);
            linphone_auth_info_unref(auth);
        }
        LinphoneAccount* created = linphone_core_create_account(core, params);
        linphone_core_add_account(core, created);
        // The core keeps its own reference to an added account; the calls here give up the
        // references created above.
        linphone_account_unref(created);
        linphone_address_unref(identity);
        linphone_address_unref(server);
        linphone_account_params_unref(params);
    }

public:
    // Returned by reference so that createAgent can assign to it. The slot owns the agent, so it
    // must be emptied at the end of a test or the agent would live on into the next.
    static std::shared_ptr<sip::SIPUserAgent>& agentForTests() {
        static std::shared_ptr<sip::SIPUserAgent> agent;
        return agent;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Account account_;
    bool configured_ = false;
    std::vector<std::int64_t> codes_;
};

// Resets the engine's transports before each start, as the push manager does.
class TestPushManager : public sip::CoreSIPPushManager {
public:
    void resetAndFreeTCPTransport() override {
        // Counts the call even when there is no registry or transport manager to reset.
        ++resets;
        auto registry = sip::SIPServiceManager::shared();
        if (registry && registry->transportManager()) registry->transportManager()->resetAll();
    }
    void registerForVoIPPush() override { ++pushRegistrations; }
    std::atomic<int> resets{0};
    std::atomic<int> pushRegistrations{0};
};

struct HarnessOptions {
    std::string rootCAListPath{};
    int tcpPort = -1;
    int tlsPort = -1;
    std::int32_t logLevel = 0;  // persisted level; 0: none
};

class RuntimeHarness {
public:
    using Options = HarnessOptions;

    explicit RuntimeHarness(Options options = Options{}) {
        auto dir = testsupport::TempDir::create("sipruntime");
        // Throws before any shared state is touched, because a constructor that throws gets no
        // destructor call to undo it.
        if (!dir) throw std::runtime_error(dir.error());
        dir_.emplace(std::move(*dir));
        defaults = platform::DefaultsSuite::atPath(dir_->file("standard.json"));
        (void)defaults->set(sip::SIPStunManager::kDisableStunKey, platform::DefaultsValue(true));
        // Written before the log manager is built on the same suite, so the level is there however
        // early it is read.
        if (options.logLevel) {
            (void)defaults->set(sip::SIPLogfileManager::kLogLevelKey,
                                platform::DefaultsValue(static_cast<std::int64_t>(options.logLevel)));
        }
        sip::SIPSettings::shared().setAppName("CalvoriaTest");
        sip::SIPSettings::shared().setRootCAListPath(options.rootCAListPath);
        stun = std::make_unique<sip::SIPStunManager>(defaults, &sip::SIPSettings::shared());
        logManager = std::make_shared<sip::SIPLogfileManager>(defaults, &sip::SIPSettings::shared());
        transports = std::make_shared<sip::TransportManager>();
        // Reset first, so that the instance put into the registry below is asked for after the
        // reset.
        sip::SIPRuntimeManager::resetForTesting();
        // The STUN manager goes in as a raw pointer that this harness owns. The destructor body
        // resets the registry before the members are destroyed, which keeps the pointer valid
        // until then.
        sip::SIPServiceManager::initiateWithManagers(sip::SIPServiceManager::Managers{
            sip::SIPRuntimeManager::instance(), push, logManager, &sip::SIPSettings::shared(), stun.get(), accounts,
            nullptr, nullptr, transports});
        sip::SIPLogger::shared().setExternalLogger(log);
        // Captured by value because the factory runs after the constructor's parameters are gone.
        // Each stack it makes gets the same folder and ports, also after a restart.
        const std::filesystem::path folder = dir_->file("engine");
        const int tcp = options.tcpPort, tls = options.tlsPort;
        factory = [folder, tcp, tls] {
            return std::make_unique<sip::LinphoneStack>(sip::LinphoneStack::Options{folder, true, tcp, tls});
        };
    }

    // Creates the agent; its first start begins 0.1 s later.
    void createAgent() {
        agent = sip::SIPUserAgent::create(sip::SIPUserAgent::Options{factory, defaults, nullptr, true});
        // Set during the delay before the first start, so that addAccount finds the agent.
        TestAccountManager::agentForTests() = agent;
    }

    sip::Result<void> waitStarted() { return sip::SIPRuntimeManager::ensureStarted(std::chrono::milliseconds(15000)); }

    // Runs `work` on the worker with the running engine.
    template <class F>
    void onEngine(F&& work) {
        // The work must accept a null core, which it gets when there is no agent or no running
        // stack. The agent is read on the worker, where the destructor also resets it.
        sip::SIPDispatch::syncOnWorkerThread([&] { work(agent && agent->stack() ? agent->stack()->core() : nullptr); });
    }

    ~RuntimeHarness() {
        if (agent) agent->shutdown();
        // Work still queued on the worker reads `agent`: it is let go there.
        sip::SIPDispatch::syncOnWorkerThread([this] { agent.reset(); });
        TestAccountManager::agentForTests().reset();
        sip::SIPRuntimeManager::resetForTesting();
        sip::SIPServiceManager::reset();
        // The logger outlives the test and would otherwise go on holding this harness's collector.
        sip::SIPLogger::shared().setExternalLogger(nullptr);
    }

    std::shared_ptr<platform::DefaultsSuite> defaults;
    std::unique_ptr<sip::SIPStunManager> stun;
    std::shared_ptr<sip::SIPLogfileManager> logManager;
    std::shared_ptr<sip::TransportManager> transports;
    // This and the next two are made by their initializers, before the constructor body hands them
    // to the registry and the logger.
    std::shared_ptr<TestAccountManager> accounts = std::make_shared<TestAccountManager>();
    std::shared_ptr<TestPushManager> push = std::make_shared<TestPushManager>();
    std::shared_ptr<LogCollector> log = std::make_shared<LogCollector>();
    sip::SIPUserAgent::StackFactory factory;
    std::shared_ptr<sip::SIPUserAgent> agent;

private:
    std::optional<testsupport::TempDir> dir_;
};

}  // namespace sipcoretest
