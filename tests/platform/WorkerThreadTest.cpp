#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSync.h"
#include "platform/FakeClock.h"
#include "platform/WorkerThread.h"

using namespace std::chrono_literals;
using platform::WorkerThread;
using platform::testing::Counter;

namespace {

TEST(WorkerThreadTest, RunsPostsInOrderOnItsOwnThread) {
    WorkerThread worker("order");
    std::vector<int> order;  // touched only on the worker
    std::atomic<bool> allOnWorker{true};
    for (int i = 0; i < 100; ++i) {
        worker.post([&, i] {
            if (!worker.isCurrent()) allOnWorker = false;
            order.push_back(i);
        });
    }
    std::vector<int> seen;
    ASSERT_TRUE(worker.postAndWait([&] { seen = order; }));
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnWorker);
    EXPECT_FALSE(worker.isCurrent());
}

TEST(WorkerThreadTest, PostAndWaitFromTheWorkerRunsInline) {
    WorkerThread worker("inline");
    std::vector<std::string> steps;
    ASSERT_TRUE(worker.postAndWait([&] {
        steps.push_back("outer");
        EXPECT_TRUE(worker.postAndWait([&] { steps.push_back("inner"); }));
        steps.push_back("after");
    }));
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(WorkerThreadTest, ExceptionsReachTheErrorHandlerAndTheWorkerGoesOn) {
    WorkerThread worker("errors");
    std::vector<std::string> errors;  // written on the worker
    worker.setErrorHandler([&](std::string_view what) { errors.emplace_back(what); });
    worker.post([] { throw std::runtime_error("first"); });
    EXPECT_FALSE(worker.postAndWait([] { throw std::logic_error("second"); }));
    bool ran = false;
    EXPECT_TRUE(worker.postAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(errors, (std::vector<std::string>{"first", "second"}));
}

TEST(WorkerThreadTest, TickFollowsTheClockAndQueuedWorkDoesNotWaitForIt) {
    auto clock = std::make_shared<platform::FakeClock>();
    Counter ticks;  // outlives the worker
    WorkerThread worker("tick", clock);
    worker.setTick(20ms, [&] { ticks.add(); });

    // Time stands still: queued work runs at once, no tick happens.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(worker.postAndWait([] {}));
    EXPECT_EQ(ticks.value(), 0);

    clock->advance(20ms);
    ASSERT_TRUE(ticks.waitFor(1));
    clock->advance(20ms);
    ASSERT_TRUE(ticks.waitFor(2));
    ASSERT_TRUE(worker.postAndWait([] {}));
    EXPECT_EQ(ticks.value(), 2);

    worker.setTick(20ms, nullptr);  // off
    clock->advance(1s);
    ASSERT_TRUE(worker.postAndWait([] {}));
    EXPECT_EQ(ticks.value(), 2);
}

TEST(WorkerThreadTest, RealTickRunsRepeatedly) {
    Counter ticks;  // outlives the worker
    WorkerThread worker("real-tick");
    worker.setTick(1ms, [&] { ticks.add(); });
    EXPECT_TRUE(ticks.waitFor(5));
}

TEST(WorkerThreadTest, StopRunsQueuedWorkThenRefusesMore) {
    auto worker = std::make_unique<WorkerThread>("stop");
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) worker->post([&] { ++ran; });
    worker->stop();
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(worker->post([&] { ++ran; }));
    EXPECT_FALSE(worker->postAndWait([&] { ++ran; }));
    worker.reset();
    EXPECT_EQ(ran, 10);
}

// A tick slower than its interval is due again each time it returns; the
// stop must still end the worker, after the queued work.
TEST(WorkerThreadTest, StopEndsATickThatIsAlwaysDueAgain) {
    Counter ticks;
    auto worker = std::make_unique<WorkerThread>("busy-tick");
    worker->setTick(1ms, [&] {
        std::this_thread::sleep_for(2ms);
        ticks.add();
    });
    ASSERT_TRUE(ticks.waitFor(3));
    std::atomic<int> ran{0};
    worker->post([&] { ++ran; });
    auto stopped = std::async(std::launch::async, [&] { worker->stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the stop waits for ever";
    EXPECT_EQ(ran, 1);
    const int atStop = ticks.value();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ticks.value(), atStop) << "no tick after the stop";
}

}  // namespace
