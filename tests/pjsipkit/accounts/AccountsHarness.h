/*
 * Builds a complete runtime in one constructor: settings in a temporary directory, the account
 * manager, a call manager on request, the shared service manager and a user agent that makes the
 * engine. The managers reach the engine through lambdas that read `agent` when called, so they can
 * be created before it and get null until it exists. The service manager, runtime manager and
 * logger are process-wide: the constructor points them at this harness and the destructor resets
 * them, so two harnesses must not live at once. Teardown ends the engine first, then the shared
 * objects, then the managers.
 */
#pragma once
// The runtime on the real engine with the real account manager, for
// integration tests of accounts and of what builds on them.

#include "../Eventually.h"
#include "../LogCollector.h"
#include "AccountCalls.h"
#include "CountingDelegate.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLayer.h>
#include <pjsipkit/SIPLogfileManager.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStunManager.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/TransportManager.h>
#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/accounts/SIPAccountManagerDelegate.h>
#include <pjsipkit/calls/SIPCallManager.h>

#include "LinphoneStack.h"

#include <platform/DefaultsSuite.h>
#include <platform/MainQueue.h>
#include <platform/ThreadRunLoop.h>
#include <testsupport/TestMainQueue.h>
#include <testsupport/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace sipcoretest {

using namespace std::chrono_literals;


// Counts each request to reset the TCP transport and passes it on to the registered transport
// manager, so a test can check the request while the reset still takes place.
class ResettingPush : public sip::CoreSIPPushManager {
public:
    void resetAndFreeTCPTransport() override {
        ++resets;
        // Looked up at each call: the shared service manager is set late in the harness
        // constructor and reset in its destructor, so either pointer may be null here. The request
        // is counted even then.
        auto registry = sip::SIPServiceManager::shared();
        if (registry && registry->transportManager()) registry->transportManager()->resetAll();
    }
    void registerForVoIPPush() override {}
    std::atomic<int> resets{0};
};

// The runtime on the real engine with the real account manager.
class AccountsHarness {
public:
    // With `withCalls`, a call manager joined to the account manager receives
    // the engine's call events as well.
    explicit AccountsHarness(const std::string& caFile = {}, bool withCalls = false) {
        // A throw from here skips the destructor body. No shared object except the main queue has
        // been touched yet, and that one is undone by its own member.
        auto dir = testsupport::TempDir::create("sipaccounts");
        if (!dir) throw std::runtime_error(dir.error());
        dir_.emplace(std::move(*dir));
        defaults = platform::DefaultsSuite::atPath(dir_->file("standard.json"));
        (void)defaults->set(sip::SIPStunManager::kDisableStunKey, platform::DefaultsValue(true));
        sip::SIPSettings::shared().setAppName("CalvoriaTest");
        sip::SIPSettings::shared().setRootCAListPath(caFile);
        // By now the disable key is in `defaults`, so STUN is already switched off when the
        // manager first sees them.
        stun = std::make_unique<sip::SIPStunManager>(defaults, &sip::SIPSettings::shared());
        logManager = std::make_shared<sip::SIPLogfileManager>(defaults, &sip::SIPSettings::shared());
        sip::SIPAccountManager::Options options;
        // Captures `this`, so the harness must stay at one address. The null answer covers the
        // time before `agent` is assigned and after the destructor has let it go.
        options.stack = [this] { return agent ? agent->stack() : nullptr; };
        options.followLifecycle = false;
        accounts = sip::SIPAccountManager::create(options);
        accounts->setDelegate(delegate);
        if (withCalls) {
            calls = sip::SIPCallManager::create(sip::CallEnvironment{
                [this] { return agent ? agent->stack() : nullptr; }, nullptr, &sip::CallEnvironment::systemNow});
            // Joined before the user agent exists, so no call event can arrive ahead of the join.
            sip::SIPLayer::join(accounts, calls);
        }
        // Must come before `instance()` below, so that state left by an earlier test in the same
        // process is not carried into this one.
        sip::SIPRuntimeManager::resetForTesting();
        // Some of these are plain pointers: `stun` stays owned by the harness and has to outlive
        // this registration. `calls` is null unless `withCalls` was given.
        sip::SIPServiceManager::initiateWithManagers(sip::SIPServiceManager::Managers{
            sip::SIPRuntimeManager::instance(), push, logManager, &sip::SIPSettings::shared(), stun.get(), accounts,
            calls, nullptr, std::make_shared<sip::TransportManager>()});
        sip::SIPLogger::shared().setExternalLogger(log);
        const std::filesystem::path folder = dir_->file("engine");
        // The folder is captured by value, so the factory does not depend on the harness whenever
        // it is run.
        auto factory = [folder] {
            return std::make_unique<sip::LinphoneStack>(sip::LinphoneStack::Options{folder, true, -1, -1});
        };
        // Comes last, so that whatever the engine does or logs while starting finds the managers
        // and the log collector in place.
        agent = sip::SIPUserAgent::create(sip::SIPUserAgent::Options{factory, defaults, nullptr, true});
    }
    ~AccountsHarness() {
        if (agent) agent->shutdown();
        // Work still queued on the worker reads `agent`: it is let go there.
        sip::SIPDispatch::syncOnWorkerThread([this] { agent.reset(); });
        sip::SIPRuntimeManager::resetForTesting();
        // Drops the registration while `stun`, held there by plain pointer, is still alive; the
        // member itself goes after this body.
        sip::SIPServiceManager::reset();
        sip::SIPLogger::shared().setExternalLogger(nullptr);
        calls.reset();
        accounts.reset();
    }

    sip::Result<sip::SIPAccountManager::AccountPtr> add(const std::string& user, const std::string& server, const std::string& password,
                           sip::TransportType transport = sip::TransportType::TCP, bool removeOthers = false,
                           int expires = 600) {
        return addAccount(*accounts, user, server, password, transport, removeOthers, expires);
    }
    template <class Op>
    sip::Result<void> await(Op op) {
        return awaitOutcome(std::move(op));
    }

    std::shared_ptr<platform::DefaultsSuite> defaults;
    std::unique_ptr<sip::SIPStunManager> stun;
    std::shared_ptr<sip::SIPLogfileManager> logManager;
    std::shared_ptr<ResettingPush> push = std::make_shared<ResettingPush>();
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<LogCollector> log = std::make_shared<LogCollector>();
    std::shared_ptr<sip::SIPAccountManager> accounts;
    std::shared_ptr<sip::SIPCallManager> calls;
    std::shared_ptr<sip::SIPUserAgent> agent;

private:
    // Optional because creating the directory can fail. It is filled at the start of the
    // constructor, since the defaults file and the engine folder both lie in it.
    std::optional<testsupport::TempDir> dir_;
    // Last, so the harness's main queue is installed before its first step
    // and taken away first on the way out.
    testsupport::TestMainQueue mainQueue_{std::make_shared<platform::ThreadRunLoop>()};
};

}  // namespace sipcoretest
