// The desktop's background task scheduler on a hand-pumped main queue with a
// fake clock: one pending request per identifier, the handler once the
// earliest date has passed, requests without a handler refused.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/BackgroundTaskScheduler.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using Clock = std::chrono::system_clock;

class BackgroundTaskSchedulerTest : public ::testing::Test {
protected:
    // The scheduler's clock lambda reads wall through this, so the scheduler is destroyed first,
    // while the wall clock and the main queue are still alive.
    void TearDown() override {
        scheduler.reset();
    }
    // Moves the wall clock and the main queue's clock together.
    void advance(std::chrono::seconds by) {
        // The wall clock moves before the loop, so whatever the loop runs during its advance
        // already reads the new time. In the other order a due callback would compare its date
        // with the old one.
        wall = wall.load() + by;
        loop->advance(by);
    }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::atomic<Clock::time_point> wall{Clock::time_point(std::chrono::seconds(1'800'000'000))};
    // Declared after wall, because members are initialized in order and the scheduler gets a
    // lambda that reads it.
    std::unique_ptr<platform::BackgroundTaskScheduler> scheduler = std::make_unique<platform::BackgroundTaskScheduler>(
        platform::BackgroundTaskScheduler::Options{[this] { return wall.load(); }});
};

TEST_F(BackgroundTaskSchedulerTest, HandlerRunsOnceTheEarliestDateHasPassed) {
    // The handler writes to this local by reference while the scheduler lives on until TearDown,
    // so the loop must not be pumped after the test body ends.
    std::vector<std::string> runs;
    ASSERT_TRUE(scheduler->registerForTaskWithIdentifier("app.refresh", [&](auto task) {
        runs.push_back(task->identifier());
        EXPECT_EQ(task->kind(), platform::BackgroundTaskKind::appRefresh);
        task->setTaskCompleted(true);
    }));
    EXPECT_FALSE(scheduler->registerForTaskWithIdentifier("app.refresh", [](auto) {})) << "the first handler stays";

    ASSERT_TRUE(scheduler->submit({"app.refresh", wall.load() + std::chrono::seconds(600)}));
    ASSERT_EQ(scheduler->pendingTaskRequests().size(), 1u);
    // The date is an inclusive limit: at 599 s nothing has run, and at exactly 600 s the handler
    // runs.
    advance(std::chrono::seconds(599));
    EXPECT_TRUE(runs.empty());
    advance(std::chrono::seconds(1));
    EXPECT_EQ(runs, std::vector<std::string>{"app.refresh"});
    EXPECT_TRUE(scheduler->pendingTaskRequests().empty());
    advance(std::chrono::seconds(3600));
    EXPECT_EQ(runs.size(), 1u) << "a request runs once";
}

TEST_F(BackgroundTaskSchedulerTest, ANewRequestReplacesThePendingOne) {
    int runs = 0;
    ASSERT_TRUE(scheduler->registerForTaskWithIdentifier("app.refresh", [&](auto) { ++runs; }));
    ASSERT_TRUE(scheduler->submit({"app.refresh", wall.load() + std::chrono::seconds(60)}));
    ASSERT_TRUE(scheduler->submit({"app.refresh", wall.load() + std::chrono::seconds(600)}));
    const auto pending = scheduler->pendingTaskRequests();
    ASSERT_EQ(pending.size(), 1u);
    // The clock has not moved since the submit, so the same sum gives the second request's date.
    // The steps below then reach 60 s, the replaced date, and 60 + 540 = 600 s, the one that
    // counts.
    EXPECT_EQ(pending[0].earliestBeginDate, wall.load() + std::chrono::seconds(600));
    advance(std::chrono::seconds(60));
    EXPECT_EQ(runs, 0) << "the replaced request's time is gone";
    advance(std::chrono::seconds(540));
    EXPECT_EQ(runs, 1);
}

TEST_F(BackgroundTaskSchedulerTest, RequestsWithoutAHandlerAreRefusedAndLaunchRunsTheHandler) {
    // The date is already reached, so only the absent handler can be the reason for the refusal.
    EXPECT_FALSE(scheduler->submit({"unknown", wall.load()}));
    EXPECT_TRUE(scheduler->pendingTaskRequests().empty());
    std::vector<platform::BackgroundTaskKind> kinds;
    ASSERT_TRUE(scheduler->registerForTaskWithIdentifier("x", [&](auto task) { kinds.push_back(task->kind()); }));
    // No request was submitted: launch alone brings the handler to run, with the kind given here,
    // once the loop is pumped.
    scheduler->launch("x", platform::BackgroundTaskKind::processing);
    loop->runPending();
    EXPECT_EQ(kinds, std::vector<platform::BackgroundTaskKind>{platform::BackgroundTaskKind::processing});

    platform::BackgroundTask task("x", platform::BackgroundTaskKind::appRefresh);
    task.setTaskCompleted(false);
    task.setTaskCompleted(true);
    EXPECT_EQ(task.completed(), false) << "the first completion counts";
}

}  // namespace
