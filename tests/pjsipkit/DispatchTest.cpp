/*
 * Checks on which thread, in which order and at what time work given to Dispatch runs. Main-queue
 * work runs while the test pumps the loop, and its delays follow the loop's fake clock, so due
 * times can be checked to the millisecond. Background work runs on real pool threads: its flags
 * are atomic, and the tests pump with runUntil until they are set. Such a block sets its flag
 * before posting an empty job to the main queue, so the woken test thread finds it set.
 */
#include "MainLoopFixture.h"

#include <pjsipkit/Dispatch.h>

#include <platform/FakeClock.h>
#include <platform/GlobalQueue.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

using sip::Dispatch;

class DispatchTest : public sipcoretest::MainLoopFixture {};

TEST_F(DispatchTest, MainIsQueuedEvenOnTheMainThread) {
    std::vector<std::string> order;
    Dispatch::main([&] {
        // Were this run inline, "queued" would come first; the one runPending below must also run
        // work queued while it is pumping.
        Dispatch::main([&] { order.push_back("queued"); });
        order.push_back("after submit");
    });
    loop->runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"after submit", "queued"}));
}

TEST_F(DispatchTest, SleepForMainUsesWholeMillisecondsAndOnlyPositiveDelays) {
    struct Case {
        double seconds;
        long long dueAfterMs;
    };
    // 0.0019 seconds are 1.9 ms and are cut to 1, not rounded to 2. Zero, negative and NaN delays
    // are due at once.
    const Case cases[] = {{1.5, 1500}, {0.0019, 1}, {0.0, 0}, {-3.0, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        bool ran = false;
        Dispatch::sleepForMain(c.seconds, [&] { ran = true; });
        if (c.dueAfterMs > 0) {
            // Stops one millisecond short and then adds it, which pins the due time from both
            // sides: 1499 and 1 for 1.5 seconds.
            loop->advance(ms(c.dueAfterMs - 1));
            EXPECT_FALSE(ran);
            loop->advance(ms(1));
        } else {
            loop->runPending();
        }
        EXPECT_TRUE(ran);
    }
    // 1e30 seconds would be 1e33 ms, more than 64 bits can count, so the conversion has to stop at
    // a cap. Equal results show that 1e12 seconds already reach it.
    EXPECT_EQ(Dispatch::millisecondsFromSeconds(1e30), Dispatch::millisecondsFromSeconds(1e12));
}

TEST_F(DispatchTest, PollingRunsTheBlockOnMainWhenTheConditionTurnsFalse) {
    int evaluations = 0;
    bool ranOnMain = false;
    // The condition holds at the first two polls and turns false at the third, so with steps of
    // half a second the block runs at 1500 ms.
    Dispatch::sleepWhileMain([&] { return ++evaluations < 3; }, 10.0, 0.5,
                             [&] { ranOnMain = loop->isMainThread(); });
    loop->advance(ms(499));
    EXPECT_EQ(evaluations, 0);  // first evaluation one step after the call
    loop->advance(ms(1));
    EXPECT_EQ(evaluations, 1);
    loop->advance(ms(1000));
    EXPECT_EQ(evaluations, 3);
    EXPECT_TRUE(ranOnMain);
    // Ten more steps pass without another poll, so the polling has ended and not merely paused.
    loop->advance(ms(5000));
    EXPECT_EQ(evaluations, 3);
}

TEST_F(DispatchTest, PollingGivesUpToTheBackgroundWhenTheBudgetRunsOut) {
    std::vector<long long> evaluatedAt;
    const auto start = loop->fakeClock().now();
    std::atomic<bool> ranOnPool{false};
    Dispatch::sleepWhileMain(
        [&] {
            evaluatedAt.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(loop->fakeClock().now() - start).count());
            return true;
        },
        1.0, 0.5, [&] {
            ranOnPool = platform::GlobalQueue::isPoolThread();
            Dispatch::main([] {});  // wakes the pumping test thread
        });
    loop->advance(ms(5000));
    // A budget of 1.0 with steps of 0.5 allows three polls, not two: after the poll at 1000 ms
    // exactly zero is left, which still permits the one at 1500 ms.
    EXPECT_EQ(evaluatedAt, (std::vector<long long>{500, 1000, 1500}));
    ASSERT_TRUE(loop->runUntil([&] { return ranOnPool.load(); }));
}

TEST_F(DispatchTest, NegativeBudgetRunsTheBlockInTheBackgroundWithoutEvaluating) {
    int evaluations = 0;
    std::atomic<bool> ran{false};
    Dispatch::sleepWhileMain([&] { return ++evaluations > 0; }, -1.0, 0.5, [&] {
        ran = true;
        Dispatch::main([] {});  // wakes the pumping test thread
    });
    ASSERT_TRUE(loop->runUntil([&] { return ran.load(); }));
    // Four steps' worth of time shows that no poll was left waiting on the main queue either.
    loop->advance(ms(2000));
    EXPECT_EQ(evaluations, 0);
}

TEST_F(DispatchTest, BackgroundThenMain) {
    std::atomic<bool> firstOnPool{false};
    bool secondOnMain = false;
    // The second block reads the flag set by the first, so it succeeds only if the background
    // block had finished before the main one began.
    Dispatch::dispatchWithBackground([&] { firstOnPool = platform::GlobalQueue::isPoolThread(); },
                                     [&] { secondOnMain = firstOnPool && loop->isMainThread(); });
    ASSERT_TRUE(loop->runUntil([&] { return secondOnMain; }));
}

TEST_F(DispatchTest, SleepForBackgroundWaitsForItsDeadline) {
    // The pool keeps time by a clock of its own, so advancing the loop's clock would not bring
    // this deadline nearer.
    auto clock = std::make_shared<platform::FakeClock>();
    platform::GlobalQueue::setClock(clock);
    std::atomic<bool> ran{false};
    Dispatch::sleepForBackground(2.0, [&] {
        ran = true;
        Dispatch::main([] {});
    });
    clock->advance(ms(1999));
    loop->runPending();
    EXPECT_FALSE(ran.load());
    clock->advance(ms(1));
    EXPECT_TRUE(loop->runUntil([&] { return ran.load(); }));
    // The pool's clock is shared by the whole process; left in place, this one would stand still
    // for later tests, as nobody advances it.
    platform::GlobalQueue::setClock(nullptr);
}

}  // namespace
