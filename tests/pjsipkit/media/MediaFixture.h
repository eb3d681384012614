#pragma once
// The call manager on the media engine double, with a hand-pumped main
// queue on a fake clock (the hold time-outs run there) and the layer's log.

#include "FakeMediaStack.h"
#include "../Eventually.h"
#include "../LogCollector.h"

#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/calls/SIPCallManager.h>

#include <platform/MainQueue.h>
#include <platform/ManualRunLoop.h>
#include <testsupport/TestMainQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace mediatest {

using namespace std::chrono_literals;

// A completion's outcome, filled on whichever thread it runs.
struct Outcome {
    std::mutex mutex;
    std::optional<sip::Result<void>> result;
    std::function<void(sip::Result<void>)> completion() {
        return [this](sip::Result<void> r) {
            std::lock_guard lock(mutex);
            result = std::move(r);
        };
    }
    bool done() {
        std::lock_guard lock(mutex);
        return result.has_value();
    }
    sip::Result<void> get() {
        std::lock_guard lock(mutex);
        return *result;
    }
};

struct Accounts : sip::CallAccountDirectory {
    std::vector<sip::CallAccount> all{sip::CallAccount{0, "pbx.example.com:5061", true, "acc 0", true, 200}};
    std::vector<sip::CallAccount> allAccounts() const override { return all; }
    std::optional<sip::CallAccount> defaultAccount() const override { return all.front(); }
};

class MediaFixture : public testing::Test {
protected:
    void SetUp() override {
        sip::SIPLogger::shared().setExternalLogger(log);
        sip::SIPRuntimeManager::resetForTesting();
        sip::SIPRuntimeManager::setAppRunning(true);
        stack->clock = loop->clock();
        auto engine = stack;
        auto clock = loop->clock();
        environment = sip::CallEnvironment{[engine] { return engine.get(); }, accounts, [] { return 1'700'000'000.0; }};
        manager = sip::SIPCallManager::create(environment);
        manager->setAccountDirectory(accounts);
    }
    void TearDown() override {
        drainWorker();
        loop->runPending();
        sip::SIPRuntimeManager::resetForTesting();
        sip::SIPLogger::shared().setExternalLogger(nullptr);
    }

    static void drainWorker() { sip::SIPDispatch::syncOnWorkerThread([] {}); }
    // Pumps the main queue until `pred` holds (work of other threads included).
    bool pumpUntil(const std::function<bool()>& pred) {
        return sipcoretest::eventually([&] {
            loop->runPending();
            return pred();
        });
    }
    std::shared_ptr<sip::Call> call(std::int32_t id) { return manager->createCall(id, std::nullopt, false); }
    std::size_t requestCount() { return stack->copy(stack->holdRequests).size(); }

    // First, so what the call manager still posts on the way out stays in
    // this test's loop.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<sipcoretest::LogCollector> log = std::make_shared<sipcoretest::LogCollector>(false);
    std::shared_ptr<FakeMediaStack> stack = std::make_shared<FakeMediaStack>();
    std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
    sip::CallEnvironment environment;
    std::shared_ptr<sip::SIPCallManager> manager;
};

}  // namespace mediatest
