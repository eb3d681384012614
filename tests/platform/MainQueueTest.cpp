/*
 * Exercises the main queue, the run loops behind it and the system clock's timers. Most tests
 * install a ManualRunLoop, submit closures through MainQueue's static calls, then pump the loop or
 * advance its fake clock, so a deadline is reached to the millisecond. The tests of runUntil's
 * limit, the system clock and ThreadRunLoop use real time, so they check order and generous bounds
 * rather than exact moments. Work may be submitted with no loop installed: it is kept and goes to
 * the loop installed next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSync.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "platform/SystemClock.h"
#include "platform/ThreadRunLoop.h"

using namespace std::chrono_literals;
using platform::MainQueue;
using platform::ManualRunLoop;

namespace {

// MainQueue is reached through static calls, so a loop left installed would still be in place for
// the next test. Each test therefore gets a fresh loop, installed before its body and uninstalled
// after it.
class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::install(loop); }
    void TearDown() override { MainQueue::uninstall(); }
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
};

TEST_F(MainQueueTest, WorkNeverRunsInlineAndRunsInSubmissionOrder) {
    std::vector<int> order;
    MainQueue::async([&] {
        order.push_back(1);
        // Submitted from the main thread itself: still queued behind 2.
        MainQueue::async([&] { order.push_back(3); });
        // Still 1 alone: submitting from the main thread does not run the work on the spot.
        EXPECT_EQ(order, (std::vector<int>{1}));
    });
    MainQueue::async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    // The count takes in work queued during the pump: two items submitted up front plus the nested
    // one make 3.
    EXPECT_EQ(loop->runPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, DelayedWorkRunsAtItsDeadlineInDeadlineOrderAndNotBefore) {
    std::vector<std::string> ran;
    MainQueue::asyncAfter(1500ms, [&] { ran.push_back("1.5s"); });
    MainQueue::asyncAfter(500ms, [&] { ran.push_back("0.5s"); });
    MainQueue::asyncAfter(0ms, [&] { ran.push_back("now"); });
    // Zero and negative delays both mean due now and keep the order they were submitted in:
    // "negative" runs after "now", although -5s taken literally would be the earlier deadline.
    MainQueue::asyncAfter(-5s, [&] { ran.push_back("negative"); });
    EXPECT_TRUE(ran.empty());

    // The steps land on either side of each deadline: 499 ms is one short of the first, 1 ms more
    // reaches 500, 999 more gives 1499, and the last one reaches 1500.
    loop->advance(499ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "negative"}));
    loop->advance(1ms);
    EXPECT_EQ(ran.back(), "0.5s");
    loop->advance(999ms);
    EXPECT_EQ(ran.size(), 3u);
    loop->advance(1ms);
    EXPECT_EQ(ran.back(), "1.5s");
}

TEST_F(MainQueueTest, DelayedWorkSeesTheFakeTimeOfItsDeadline) {
    const auto start = loop->clock()->now();
    std::vector<std::chrono::milliseconds> seen;
    for (auto d : {300ms, 100ms, 200ms}) {
        MainQueue::asyncAfter(d, [&] {
            seen.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(loop->clock()->now() - start));
        });
    }
    // One jump passes all three deadlines. The clock has to stand at each deadline while that item
    // runs; if it moved to the end first, every entry would read 1000ms.
    loop->advance(1s);
    EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms}));
}

TEST_F(MainQueueTest, WorkFromOtherThreadsRunsOnThePumpingThread) {
    // Plain bools are enough here: the posted closure runs inside runUntil on this thread, not on
    // the thread that submitted it.
    bool onMain = false;
    bool done = false;
    std::thread t([&] { MainQueue::async([&] { onMain = MainQueue::isMainThread(); done = true; }); });
    // The other thread may not have submitted yet, so this has to wait for the work and not just
    // drain what is queued now.
    ASSERT_TRUE(loop->runUntil([&] { return done; }));
    t.join();
    EXPECT_TRUE(onMain);
    bool otherThreadIsMain = true;
    std::thread([&] { otherThreadIsMain = MainQueue::isMainThread(); }).join();
    EXPECT_FALSE(otherThreadIsMain);
}

TEST(ManualRunLoopWait, AConditionAnotherThreadChangesWithoutAPostEndsTheWaitSoonAndANeverTrueOneAtTheLimit) {
    ManualRunLoop loop;
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;  // nothing is posted to the loop
    });
    auto start = std::chrono::steady_clock::now();
    // The flag turns true after about 50 ms with no post to wake the loop, so runUntil must look
    // at the condition again by itself. Ending under 2 s shows it did not simply sleep until the 5
    // s limit.
    EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, 100000, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    setter.join();

    start = std::chrono::steady_clock::now();
    // A condition that stays false gives false, and not before the whole 200 ms have passed.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 100000, 200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

// Withdrawn delayed work never runs, and whatever it holds is let go of
// when it is withdrawn, not at its deadline; work not withdrawn runs as
// asyncAfter's. The same holds for work kept for the first loop.
TEST_F(MainQueueTest, WithdrawnDelayedWorkNeverRunsAndIsLetGoOfAtOnce) {
    std::vector<std::string> ran;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> weak = held;
    auto withdrawn = MainQueue::cancellableAsyncAfter(1s, [&ran, held] { ran.push_back("withdrawn"); });
    auto kept = MainQueue::cancellableAsyncAfter(2s, [&ran] { ran.push_back("kept"); });
    {
        // Destroying the token withdraws the work just as cancel() does. Three timers were made,
        // yet two are pending after this scope.
        auto dropped = MainQueue::cancellableAsyncAfter(1s, [&ran] { ran.push_back("token dropped"); });
    }
    // From here the withdrawn closure's copy is the one owner left, so weak expires exactly when
    // that closure is destroyed.
    held.reset();
    EXPECT_EQ(loop->fakeClock().pendingTimers(), 2u);
    withdrawn.cancel();
    EXPECT_TRUE(weak.expired()) << "withdrawn work is still held until its deadline";
    EXPECT_EQ(loop->fakeClock().pendingTimers(), 1u);
    loop->advance(3s);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
    kept.cancel();  // after it ran: nothing

    // With no loop there is no timer to take out yet; the token must reach the work while it is
    // still being kept, or it would run once the loop is back and advanced.
    MainQueue::uninstall();
    auto early = MainQueue::cancellableAsyncAfter(1s, [&ran] { ran.push_back("early"); });
    early.cancel();
    MainQueue::install(loop);
    loop->advance(3s);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

// The system clock's timer list: a withdrawn timer is taken out of it at
// once (its work let go of) and never fires; one kept fires at its time.
TEST(SystemClockTimers, AWithdrawnTimerIsTakenOutAndNeverFires) {
    auto clock = platform::SystemClock::shared();
    platform::testing::Counter fired;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> weak = held;
    std::atomic<bool> withdrawnFired{false};
    auto withdrawn = clock->cancellableCallAt(clock->now() + 500ms, [&withdrawnFired, held] { withdrawnFired = true; });
    // Shares the captured value with the first timer, so withdrawing one can be told apart from
    // withdrawing both. Its deadline is an hour off, so only cancel() can free the closure during
    // the test.
    auto far = clock->cancellableCallAt(clock->now() + std::chrono::hours(1), [held] {});
    held.reset();
    auto kept = clock->cancellableCallAt(clock->now() + 600ms, [&fired] { fired.add(); });
    withdrawn.cancel();
    EXPECT_FALSE(weak.expired()) << "the far timer holds it still";
    far.cancel();
    EXPECT_TRUE(weak.expired()) << "a withdrawn timer's work is held until its deadline";
    ASSERT_TRUE(fired.waitFor(1));  // after the withdrawn one's deadline
    EXPECT_FALSE(withdrawnFired.load());
}

TEST(MainQueueInstall, WorkSubmittedBeforeInstallIsKeptInOrder) {
    // This test has no fixture, so it first makes sure that no loop is installed; otherwise the
    // first two items would go straight to that loop.
    MainQueue::uninstall();
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] { order.push_back(2); });
    auto loop = std::make_shared<ManualRunLoop>();
    MainQueue::install(loop);
    MainQueue::async([&] { order.push_back(3); });
    loop->runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    MainQueue::uninstall();
}

TEST(ThreadRunLoopTest, RunsPostedAndDelayedWorkOnItsOwnThread) {
    platform::ThreadRunLoop loop;
    platform::testing::Counter done;
    std::vector<int> order;
    bool onLoop = false;
    EXPECT_FALSE(loop.isMainThread());
    // The delayed item is posted last: on a loaded machine the poster may
    // be late by more than the delay, and the order of the queue, not that
    // of the poster's timing, is what this checks.
    loop.post([&] { order.push_back(1); });
    loop.post([&] {
        order.push_back(2);
        onLoop = loop.isMainThread();
        done.add();
    });
    const auto deadline = loop.clock()->now() + 20ms;
    platform::Clock::time_point ranAt{};
    // ranAt and order are plain variables written on the loop's thread. Each closure calls
    // done.add() last, and the test reads them only after waitFor(2) has seen both.
    loop.postAt(deadline, [&] {
        ranAt = loop.clock()->now();
        order.push_back(3);
        done.add();
    });
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_TRUE(onLoop);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(ranAt, deadline);
}

}  // namespace
