/*
 * Tests the helpers that send work to the main queue, to a pool of background threads or to a
 * later time, and the lock that goes with them. Main-queue work runs only while a test drives
 * loop_, so delays there follow a fake clock and can be checked to the microsecond. Pool work runs
 * on real threads, so tests wait for it by polling an atomic flag with short real sleeps. Those
 * polling loops have an upper limit, so a callback that never comes fails the test instead of
 * hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MainLoopFixture.h"
#include "platform/GlobalQueue.h"
#include "VIDodidOvar/Dispatch.h"
#include "VIDodidOvar/Monitor.h"

namespace vidodidovar {
namespace {

using namespace std::chrono_literals;
using DispatchTest = testing::MainLoopTest;

// The fraction is dropped toward zero on both sides, so 0.0019999 gives 1 and -0.0015 gives -1,
// not -2. NaN counts as no delay.
TEST(DispatchSeconds, TruncatesToWholeMilliseconds) {
    struct Case {
        double seconds;
        long long ms;
    } cases[] = {{1.0, 1000}, {0.0015, 1}, {0.0019999, 1}, {0.0009, 0}, {0.0004, 0}, {0.0, 0}, {-1.0, -1000},
                 {-0.0015, -1}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(seconds(c.seconds).count(), c.ms) << c.seconds;
    // Values too large for the millisecond count must keep their sign; only that is checked, not
    // the exact limit.
    EXPECT_GT(seconds(std::numeric_limits<double>::infinity()).count(), 0);
    EXPECT_LT(seconds(-1e300).count(), 0);
}

TEST_F(DispatchTest, MainWorkNeverRunsInlineAndKeepsOrder) {
    std::vector<int> order;
    Dispatch::main([&] {
        order.push_back(1);
        // Queued while the first closure runs, when the second is already waiting, so it comes
        // third.
        Dispatch::main([&] { order.push_back(3); });
    });
    Dispatch::main([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    loop_->runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, DelaysCountWholeMilliseconds) {
    std::vector<std::string> ran;
    // 1.5 ms is cut to 1 ms, so the closure is still waiting after 999 us and runs one microsecond
    // later. The other two delays come to zero or less and are due at once, in the order they were
    // queued.
    Dispatch::sleep(0.0015, [&] { ran.push_back("1.5ms"); });
    Dispatch::sleep(0.0004, [&] { ran.push_back("0.4ms"); });
    Dispatch::sleep(-2, [&] { ran.push_back("negative"); });
    EXPECT_TRUE(ran.empty());  // even "as soon as possible" is queued
    loop_->runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"0.4ms", "negative"}));
    loop_->advance(999us);
    EXPECT_EQ(ran.size(), 2u);
    loop_->advance(1us);
    EXPECT_EQ(ran.back(), "1.5ms");
}

TEST_F(DispatchTest, BackgroundThenMain) {
    std::atomic<bool> backgroundDone{false};
    std::atomic<bool> backgroundOnPool{false};
    bool mainSawBackground = false;
    bool mainOnMain = false;
    Dispatch::dispatch(
        [&] {
            backgroundOnPool = platform::GlobalQueue::isPoolThread();
            std::this_thread::sleep_for(5ms);  // the main closure must still wait
            backgroundDone = true;
        },
        [&] {
            mainSawBackground = backgroundDone;
            mainOnMain = platform::MainQueue::isMainThread();
        });
    // mainOnMain is the last thing the main closure writes, so once it is true mainSawBackground
    // is set as well.
    ASSERT_TRUE(loop_->runUntil([&] { return mainOnMain; }));
    EXPECT_TRUE(backgroundOnPool);
    EXPECT_TRUE(mainSawBackground);
}

TEST_F(DispatchTest, SleepForBackgroundFollowsTheGlobalClock) {
    // Delays on the pool now follow the loop's fake clock instead of real time.
    platform::GlobalQueue::setClock(loop_->clock());
    std::atomic<bool> ran{false};
    Dispatch::sleepForBackground(0.5, [&] { ran = platform::GlobalQueue::isPoolThread(); });
    loop_->fakeClock().advance(499ms);
    // Real time in which a closure started too early would show up; the fake clock stands at 499
    // of 500 ms.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran);
    loop_->fakeClock().advance(1ms);
    for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ran);
    // The clock is set for the whole pool, not for this test alone, so it must not stay in place
    // after the fixture's loop is gone.
    platform::GlobalQueue::setClock(nullptr);
}

// How often a condition that stays true is read before the budget is spent.
TEST_F(DispatchTest, PollCountTable) {
    // The condition is read once even with a budget of 0, and a budget of 0.1 with steps of 0.05
    // gives three readings, at the first step, the second and the third. The row with 1.0 expects
    // 20 where exact decimal arithmetic would suggest 21, so a change in how the remaining budget
    // is computed can alter these counts.
    struct Case {
        double budget;
        double step;
        int evaluations;
    } cases[] = {{0, 0.05, 1}, {0.1, 0.05, 3}, {0.3, 0.05, 7}, {1.0, 0.05, 20}, {2.5, 0.01, 251}};
    for (const Case& c : cases) {
        int evaluations = 0;
        bool wrongThread = false;
        std::atomic<bool> ranOnPool{false};
        std::atomic<bool> done{false};
        Dispatch::sleepWhileMain(
            [&] {
                // The condition runs on the thread that drives the loop, so plain variables are
                // enough here. The completion runs on the pool and needs the atomics.
                wrongThread |= !platform::MainQueue::isMainThread();
                ++evaluations;
                return true;
            },
            c.budget, c.step,
            [&] {
                // Stored before done, so a test that sees done also sees the final value of
                // ranOnPool.
                ranOnPool = platform::GlobalQueue::isPoolThread();
                done = true;
            });
        EXPECT_EQ(evaluations, 0);
        const auto step = std::chrono::milliseconds(static_cast<int>(c.step * 1000));
        // For 0.1 and 0.05 this makes 2 + 5 = 7 steps for three expected readings, enough to
        // expose extra ones.
        const int steps = static_cast<int>(c.budget / c.step) + 5;  // a few more than needed
        for (int i = 0; i < steps; ++i) loop_->advance(step);
        for (int w = 0; w < 2000 && !done; ++w) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(done) << c.budget;
        EXPECT_EQ(evaluations, c.evaluations) << c.budget << "/" << c.step;
        EXPECT_TRUE(ranOnPool);
        EXPECT_FALSE(wrongThread);
    }
}

TEST_F(DispatchTest, PollingEndsOnMainWhenTheConditionClears) {
    int evaluations = 0;
    bool ranOnMain = false;
    // True on the first two readings and false on the third, so polling stops 150 ms after the
    // call. The completion then runs on the main thread, unlike after a spent budget, where it
    // runs on the pool.
    Dispatch::sleepWhileMain([&] { return ++evaluations < 3; }, 1.0, 0.05,
                             [&] { ranOnMain = platform::MainQueue::isMainThread(); });
    loop_->runPending();
    advanceMs(49);
    EXPECT_EQ(evaluations, 0);  // first reading one step after the call
    advanceMs(1);
    EXPECT_EQ(evaluations, 1);
    advanceMs(100);
    EXPECT_EQ(evaluations, 3);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(DispatchTest, NegativeBudgetNeverReadsTheCondition) {
    bool read = false;
    std::atomic<bool> ranOnPool{false};
    Dispatch::sleepWhileMain([&] { return read = true; }, -1, 0.05,
                             [&] { ranOnPool = platform::GlobalQueue::isPoolThread(); });
    // The completion arrives without the loop being driven. Advancing a full second afterwards
    // shows that no reading was left in the queue.
    for (int i = 0; i < 500 && !ranOnPool; ++i) std::this_thread::sleep_for(1ms);
    advanceMs(1000);
    EXPECT_TRUE(ranOnPool);
    EXPECT_FALSE(read);
}

TEST_F(DispatchTest, GroupCompletesOnlyAfterEveryMember) {
    std::vector<Dispatch::Work> pending;
    std::vector<int> seen;
    int completions = 0;
    Dispatch::grouped(
        std::vector<int>{1, 2, 3},
        [&](const int& v, Dispatch::Work done) {
            seen.push_back(v);
            // The callbacks are kept so that the test can finish the members out of order and from
            // another thread.
            pending.push_back(std::move(done));
        },
        [&] { ++completions; });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    pending[0]();
    pending[0]();  // a second call of one callback does not count
    std::thread other([&] { pending[2](); });
    other.join();
    // Two of three members are done here. Had the repeated call counted, the total would be three
    // and the completion would run now.
    loop_->runPending();
    EXPECT_EQ(completions, 0);
    pending[1]();
    EXPECT_EQ(completions, 0);  // never inside the last done call
    loop_->runPending();
    EXPECT_EQ(completions, 1);
}

TEST_F(DispatchTest, GroupCompletionIsQueuedEvenWhenNothingWaits) {
    int completions = 0;
    // The body must not be called for an empty list, yet the completion still comes.
    forEach(std::vector<int>{}, [](const int&, Dispatch::Work) { FAIL(); }, [&] { ++completions; });
    // Here the only member finishes inside its own body, and the completion waits for the loop all
    // the same.
    Dispatch::grouped(std::vector<int>{7}, [](const int&, Dispatch::Work done) { done(); }, [&] { ++completions; });
    EXPECT_EQ(completions, 0);
    loop_->runPending();
    EXPECT_EQ(completions, 2);
}

TEST(MonitorTest, NestsOnOneThreadAndExcludesOthers) {
    Monitor monitor;
    // The inner call takes a lock that this thread already holds; a lock that is not reentrant
    // would block here for good. 41 from the inside plus 1 gives 42.
    int value = synced(monitor, [&] { return syncedReturn(monitor, [] { return 41; }) + 1; });
    EXPECT_EQ(value, 42);
    // A plain long on purpose of the check: only mutual exclusion makes 4 times 2000 increments
    // add up to 8000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) synchronized(monitor, [&] { ++counter; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    int target = 1;
    // An empty optional leaves the target alone instead of resetting it.
    assignIfPresent(target, std::optional<int>());
    EXPECT_EQ(target, 1);
    assignIfPresent(target, std::optional<int>(5));
    EXPECT_EQ(target, 5);
}

}  // namespace
}  // namespace vidodidovar
