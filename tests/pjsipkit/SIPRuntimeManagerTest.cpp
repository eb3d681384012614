// Start, restart and the waits for a running engine, on a stand-in engine.

#include "MainLoopFixture.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPUserAgent.h>

#include <platform/DefaultsSuite.h>
#include <platform/FakeClock.h>
#include <platform/GlobalQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sip::Result;
using sip::SIPRuntimeManager;

// Counts starts and can hold a start until released or make it fail.
struct EngineScript {
    // start() holds this mutex while it reads hold and failWith and stores the configuration; the
    // wait on cv gives it up, so release() can get in while a start is held.
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    std::optional<sip::SIPError> failWith;
    std::atomic<int> starts{0};
    std::atomic<int> destroys{0};
    sip::SIPStackConfiguration lastConfiguration;
    // Runs inside the engine step (worker thread), as an engine callback does.
    std::function<void()> duringStep;
    // True while iterate() is running, so destroy() can tell whether it was called from within a
    // step.
    std::atomic<bool> stepping{false};
    std::atomic<bool> destroyedInsideAStep{false};

    // Clears hold under the lock and then wakes the waiter, which checks hold again before start()
    // goes on to its result.
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

class FakeStack : public sip::SIPStack {
public:
    explicit FakeStack(std::shared_ptr<EngineScript> script) : script_(std::move(script)) {}
    Result<void> start(const sip::SIPStackConfiguration& configuration) override {
        std::unique_lock lock(script_->mutex);
        // Counted before the wait below, so a test can see that a start has been entered while it
        // is still held.
        ++script_->starts;
        script_->lastConfiguration = configuration;
        script_->cv.wait(lock, [&] { return !script_->hold; });
        if (script_->failWith) return Result<void>::failure(*script_->failWith);
        return Result<void>::success();
    }
    void destroy() override {
        // A destroy() called from inside duringStep finds stepping still true and leaves a lasting
        // mark, which the test can read after the step has ended.
        if (script_->stepping) script_->destroyedInsideAStep = true;
        ++script_->destroys;
    }
    bool iterate() override {
        script_->stepping = true;
        // The callback is moved out before it runs, so it runs in one step only; an empty function
        // tests false and the step does nothing.
        if (auto during = std::exchange(script_->duringStep, nullptr)) during();
        script_->stepping = false;
        return false;
    }
    void playTone(int) override {}
    void stopTone(int) override {}
    void startRingCall(LinphoneCall*) override {}
    LinphoneCore* core() const override { return nullptr; }

private:
    std::shared_ptr<EngineScript> script_;
};

// Keeps the task ids in call order, so a test can compare the stopped list with the started one.
class RecordingRuntimeDelegate : public sip::SIPRuntimeManagerDelegate {
public:
    void runtimeManagerStartBackgroundTask(SIPRuntimeManager&, const std::string& id) override {
        started.push_back(id);
    }
    void runtimeManagerStopBackgroundTask(SIPRuntimeManager&, const std::string& id) override {
        stopped.push_back(id);
    }
    std::vector<std::string> started, stopped;
};

class SIPRuntimeManagerTest : public sipcoretest::MainLoopFixture {
protected:
    void SetUp() override {
        MainLoopFixture::SetUp();
        folder = std::filesystem::temp_directory_path() / ("sip-runtime-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // A file left by an earlier process with the same id would bring old values into the
        // suite, so it goes before the suite is opened.
        std::filesystem::remove(folder / "standard.json");
        defaults = platform::DefaultsSuite::atPath(folder / "standard.json");
        SIPRuntimeManager::resetForTesting();
        SIPRuntimeManager::setWaitLimit(5s);
        sip::SIPServiceManager::Managers managers;
        managers.runtime = SIPRuntimeManager::instance();
        sip::SIPServiceManager::initiateWithManagers(managers);
    }
    // Undoes SetUp: the agent is shut down first, while the manager and the folder of its defaults
    // are still there, and the base fixture goes last. The wait limit is static, so a test that
    // shortened it would otherwise change the tests after it.
    void TearDown() override {
        if (agent) agent->shutdown();
        SIPRuntimeManager::resetForTesting();
        SIPRuntimeManager::setWaitLimit(SIPRuntimeManager::kDefaultWaitLimit);
        sip::SIPServiceManager::reset();
        std::filesystem::remove_all(folder);
        MainLoopFixture::TearDown();
    }
    void createAgent(bool automatic = true) {
        // The factory keeps its own copy of the shared pointer. Every stack it makes therefore
        // writes to the same script, and the counts run on across restarts.
        auto s = script;
        agent = sip::SIPUserAgent::create(sip::SIPUserAgent::Options{
            [s] { return std::make_unique<FakeStack>(s); }, defaults, nullptr, automatic});
    }
    // The test thread is the main thread here, which must never wait for a start.
    static Result<void> ensureStartedOffMain(std::chrono::milliseconds limit) {
        // launch::async forces a new thread, so ensureStarted() is not called on the main thread;
        // get() then blocks the test until the result is there.
        return std::async(std::launch::async, [limit] { return SIPRuntimeManager::ensureStarted(limit); }).get();
    }
    // Polls up to 500 times at 10 ms, about 5 s in all. The closing call asks once more, so a
    // condition met during the last sleep still counts; pred is called repeatedly and must bear
    // that.
    static bool eventually(const std::function<bool()>& pred) {
        for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(10ms);
        return pred();
    }

    std::filesystem::path folder;
    std::shared_ptr<platform::DefaultsSuite> defaults;
    // Exists before any agent does, so a test can set failWith ahead of createAgent().
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::shared_ptr<sip::SIPUserAgent> agent;
};

// A wait that ends before its limit withdraws the limit's timer: armed
// for every wait at the start, it would wake the pool half a minute later
// for nothing.
TEST_F(SIPRuntimeManagerTest, AWaitThatEndsWithdrawsItsTimeLimit) {
    auto clock = std::make_shared<platform::FakeClock>();
    // The fake clock must be in place before the wait begins, or the limit's timer would not be
    // counted by it. With no agent created, nothing but the reset ends the wait.
    platform::GlobalQueue::setClock(clock);
    std::atomic<int> ended{0};
    SIPRuntimeManager::runWhenRunning([&](Result<void>) { ++ended; });
    EXPECT_EQ(clock->pendingTimers(), 1u);
    SIPRuntimeManager::resetForTesting();  // ends every wait
    EXPECT_EQ(ended.load(), 1);
    EXPECT_EQ(clock->pendingTimers(), 0u) << "the ended wait's limit is still armed";
    // The clock is set through a static call, so the fake one is withdrawn before other tests run.
    platform::GlobalQueue::setClock(nullptr);
}

TEST_F(SIPRuntimeManagerTest, WaitersBeforeTheFirstStartRunOnceItSucceeds) {
    std::atomic<int> plain{0}, onWorker{0};
    std::atomic<bool> workerThread{false};
    // Success adds 1 and failure 100, so a total of exactly 1 means one successful call: a repeat
    // would give 2, a failure 100.
    SIPRuntimeManager::runWhenRunning([&](Result<void> r) { plain += r ? 1 : 100; });
    SIPRuntimeManager::onWorkerThreadWhenRunning([&](Result<void> r) {
        workerThread = sip::SIPDispatch::shared().isWorkerThread();
        onWorker += r ? 1 : 100;
    });
    createAgent();
    ASSERT_TRUE(ensureStartedOffMain(5s));
    // The worker's callback may still be queued when ensureStarted() returns, so it is polled for.
    ASSERT_TRUE(eventually([&] { return onWorker.load() == 1; }));
    EXPECT_EQ(plain.load(), 1);
    EXPECT_TRUE(workerThread.load());
    EXPECT_EQ(script->starts.load(), 1);
    // The first start persists the default engine level 4 and uses it.
    EXPECT_EQ(defaults->integer(sip::SIPUserAgent::kLogLevelKey), 4);
    EXPECT_EQ(script->lastConfiguration.logLevel, 4);
    // Ready now: the next wait runs at once on this thread.
    bool inline_ = false;
    // Nothing waits between this call and the check, so the flag is true only if the callback ran
    // before runWhenRunning() returned.
    SIPRuntimeManager::runWhenRunning([&](Result<void> r) { inline_ = r.ok(); });
    EXPECT_TRUE(inline_);
}

TEST_F(SIPRuntimeManagerTest, AShutdownFromInsideAnEngineCallbackStopsTheEngineAfterItsStep) {
    createAgent();
    ASSERT_TRUE(ensureStartedOffMain(5s));
    // The agent's factory holds the script, and the script will hold this callback; a strong
    // pointer in it would close a cycle and keep the agent alive.
    std::weak_ptr<sip::SIPUserAgent> weak = agent;
    // iterate() takes duringStep on the worker thread without a lock, so it is set on that thread
    // too.
    sip::SIPDispatch::syncOnWorkerThread([&] {
        script->duringStep = [weak] {
            if (auto self = weak.lock()) self->shutdown();
        };
    });
    ASSERT_TRUE(eventually([&] { return script->destroys.load() == 1; }));
    EXPECT_FALSE(script->destroyedInsideAStep.load());
    EXPECT_FALSE(SIPRuntimeManager::appRunning());
}

TEST_F(SIPRuntimeManagerTest, AFailedStartEndsEveryWaitWithItsError) {
    // Set before the agent exists, so the very first start fails.
    script->failWith = sip::SIPError::pjError(98);
    std::atomic<int> failures{0};
    std::optional<sip::SIPError> seen;
    std::mutex seenMutex;
    for (int i = 0; i < 3; ++i) {
        SIPRuntimeManager::runWhenRunning([&](Result<void> r) {
            if (!r) {
                // seen is written under the lock and before failures goes up, so once the test
                // counts 3 the error is completely stored.
                std::lock_guard lock(seenMutex);
                seen = r.error();
                ++failures;
            }
        });
    }
    createAgent(false);
    std::atomic<int> completions{0};
    std::optional<sip::SIPError> completionError;
    agent->restartProcessOfPjsua([&](Result<void> r) {
        // Stored before completions is raised, for the same reason: the test reads the error after
        // it has seen the count.
        if (!r) completionError = r.error();
        ++completions;
    });
    ASSERT_TRUE(eventually([&] { return failures.load() == 3 && completions.load() == 1; }));
    EXPECT_EQ(*seen, sip::SIPError::pjError(98));
    EXPECT_EQ(*completionError, sip::SIPError::pjError(98));
    EXPECT_FALSE(SIPRuntimeManager::appRunning());
    EXPECT_FALSE(SIPRuntimeManager::restartUnderWay());
    // Later waits fail at once; a new start clears the failure.
    const auto late = ensureStartedOffMain(1s);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), sip::SIPError::pjError(98));
    // With the error gone the next start can succeed. The wait after the restart must then follow
    // the new start and not return the kept error.
    script->failWith.reset();
    agent->restartProcessOfPjsua(nullptr);
    EXPECT_TRUE(ensureStartedOffMain(5s));
}

TEST_F(SIPRuntimeManagerTest, ARestartRequestedDuringAStartWaitsForItAndStartsNothingMore) {
    createAgent(false);
    agent->restartProcessOfPjsua(nullptr);
    ASSERT_TRUE(ensureStartedOffMain(5s));
    // Set after the first start has ended, so it is the restart that blocks inside start().
    script->hold = true;
    std::atomic<int> first{0}, second{0};
    agent->restartProcessOfPjsua([&](Result<void> r) { first += r ? 1 : 100; });
    // Once starts is 2 the restart is known to be held in the engine, so the request that follows
    // surely arrives during a start.
    ASSERT_TRUE(eventually([&] { return script->starts.load() == 2; }));
    agent->restartProcessOfPjsua([&](Result<void> r) { second += r ? 1 : 100; });
    EXPECT_TRUE(SIPRuntimeManager::restartUnderWay());
    script->release();
    ASSERT_TRUE(eventually([&] { return first.load() == 1 && second.load() == 1; }));
    // Gives a repeated completion or a third start time to show up; checked at once, the counts
    // could look right too early.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(script->starts.load(), 2);
    EXPECT_EQ(script->destroys.load(), 1);  // the running engine went before the restart
    EXPECT_FALSE(log->matching("PJR: Called BUt Already in Progress. Will Wait to Call Completion").empty());
}

TEST_F(SIPRuntimeManagerTest, WaitsAreBoundedAndNeverBlockTheMainOrWorkerThread) {
    // No agent is created in this test, so no start can end the waits and the time limit has to.
    SIPRuntimeManager::setWaitLimit(100ms);
    std::atomic<int> timeouts{0};
    SIPRuntimeManager::runWhenRunning([&](Result<void> r) {
        if (!r && r.error() == sip::SIPError(sip::SIPError::Code::timeout)) ++timeouts;
    });
    ASSERT_TRUE(eventually([&] { return timeouts.load() == 1; }));
    EXPECT_FALSE(ensureStartedOffMain(50ms));
    EXPECT_FALSE(SIPRuntimeManager::ensureStarted(5s));  // the main thread is refused at once

    // Work on the worker that waits (through another thread) for a start
    // gets the time-out too, within a second.
    auto onWorker = std::make_shared<std::promise<Result<void>>>();
    auto outcome = onWorker->get_future();
    sip::SIPDispatch::async([onWorker] { onWorker->set_value(ensureStartedOffMain(5s)); });
    // The call asks for 5 s but the answer is due within 1 s, so waiting out the requested limit
    // in full would fail here.
    ASSERT_EQ(outcome.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(outcome.get());
}

TEST_F(SIPRuntimeManagerTest, AStaleStartFlagIsResetAfterTenSeconds) {
    createAgent(false);
    // The flag claims a restart that never began. Having no start time, it counts as timed out at
    // once, so the test need not wait ten seconds.
    SIPRuntimeManager::setRestartUnderWay(true);  // left over, with no start time
    agent->restartProcessOfPjsua(nullptr);
    EXPECT_TRUE(ensureStartedOffMain(5s));
    EXPECT_EQ(log->matching("PJR: Restart in Progress but timed out. Will reset Value").size(), 1u);
    // The request that found the stale flag goes on to start the engine itself, once.
    EXPECT_EQ(script->starts.load(), 1);
}

TEST_F(SIPRuntimeManagerTest, BackgroundTasksOfAStartReachTheDelegate) {
    auto delegate = std::make_shared<RecordingRuntimeDelegate>();
    SIPRuntimeManager::instance()->setDelegate(delegate);
    createAgent(false);
    agent->restartProcessOfPjsua(nullptr);
    ASSERT_TRUE(ensureStartedOffMain(5s));
    // The test drives the main loop by hand; this delivers the delegate call that the start has
    // queued.
    loop->runPending();
    ASSERT_EQ(delegate->started.size(), 1u);
    // rfind with position 0 looks at the beginning only, so the result 0 means the id has this
    // prefix.
    EXPECT_EQ(delegate->started[0].rfind("SIPRestart-", 0), 0u);
    loop->advance(15s);
    EXPECT_TRUE(delegate->stopped.empty());  // 1.5 s more on the main queue
    // Brings the loop to 16.5 s in all: 15 s and then the 1.5 s of extra time.
    loop->advance(1500ms);
    EXPECT_EQ(delegate->stopped, delegate->started);
    SIPRuntimeManager::instance()->setDelegate({});
}

TEST_F(SIPRuntimeManagerTest, EveryAssignmentOfTheRunFlagIsLogged) {
    SIPRuntimeManager::setAppRunning(false);
    SIPRuntimeManager::setAppRunning(false);
    SIPRuntimeManager::instance()->setIsAppRunning(true);
    // Two of the three assignments set the same value, so a log line written only on a change
    // would give fewer than 3.
    EXPECT_EQ(log->matching("App Running is now ").size(), 3u);
    EXPECT_EQ(log->matching("verbose:App Running is now YES@isAppRunning").size(), 1u);
}

}  // namespace
