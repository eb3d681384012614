/*
 * Tests that a callback with several possible callers runs once: OnceCallable by itself, then
 * TimeLimitedCompletion, which delivers either a result or a time-out value. The racing tests
 * release two threads from a barrier and repeat this 300 times, to give both orders a chance. Time
 * passes only when a test advances a fake clock, so a timer must be armed before the advance that
 * should fire it. The completions report into a Tally that they hold by reference, which therefore
 * has to outlive their handlers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/FakeClock.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "platform/OnceCallable.h"
#include "platform/TimeLimitedCompletion.h"
#include "testsupport/TestMainQueue.h"

using namespace std::chrono_literals;
using platform::LateDelivery;
using platform::OnceCallable;
using platform::TimeLimitedCompletion;

namespace {

TEST(OnceCallableTest, TwoRacingCallersInvokeOnceAndTheLoserWaitsForTheWinner) {
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> invocations{0};
        std::atomic<bool> finished{false};
        // Set when a losing call returns while the winner is still inside the callable. The
        // callable sets finished as its last step, so a loser that waited must find it true.
        std::atomic<bool> loserSawUnfinished{false};
        OnceCallable<int> once([&](int) {
            ++invocations;
            finished = true;
        });
        std::barrier start(2);
        std::atomic<int> wins{0};
        auto caller = [&](int v) {
            start.arrive_and_wait();
            if (once(v)) {
                ++wins;
            } else if (!finished) {
                loserSawUnfinished = true;
            }
        };
        std::thread a(caller, 1);
        std::thread b(caller, 2);
        a.join();
        b.join();
        ASSERT_EQ(invocations, 1);
        ASSERT_EQ(wins, 1);
        ASSERT_FALSE(loserSawUnfinished);
    }
}

TEST(OnceCallableTest, ACallFromInsideTheCallableFindsNothing) {
    int calls = 0;
    // Starts as true, so that false at the end proves the inner call returned and was refused.
    bool innerResult = true;
    std::unique_ptr<OnceCallable<>> once;
    once = std::make_unique<OnceCallable<>>([&] {
        ++calls;
        // A losing call normally waits for the winner, but here both are on the same thread and
        // waiting would never end, so the inner call has to return false at once.
        innerResult = (*once)();
    });
    EXPECT_TRUE((*once)());
    EXPECT_FALSE((*once)());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(innerResult);
    EXPECT_TRUE(once->isSpent());
}

// Outcome type of the completions below: the result text, or "timeout".
using Outcome = std::string;

struct Tally {
    std::atomic<int> delivered{0};
    std::atomic<int> lateResults{0};
    std::atomic<int> lateTimeouts{0};
    std::string outcome;  // written by the one delivery
};

std::shared_ptr<TimeLimitedCompletion<Outcome>> makeCompletion(Tally& t) {
    return TimeLimitedCompletion<Outcome>::create(
        [&t](Outcome o) {
            // The plain string is written before the atomic counter is raised, so a thread that
            // sees the delivery counted can also read the text.
            t.outcome = std::move(o);
            ++t.delivered;
        },
        [&t](LateDelivery kind) { ++(kind == LateDelivery::result ? t.lateResults : t.lateTimeouts); });
}

TEST(TimeLimitedCompletionTest, ExactlyOneOutcomeWhenResultAndTimeoutRaceFromTwoThreads) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::DispatchQueue queue("timeouts", platform::DispatchQueue::Kind::serial, clock);
    int results = 0;
    int timeouts = 0;
    for (int round = 0; round < 300; ++round) {
        Tally t;
        auto c = makeCompletion(t);
        // Armed before the threads start: if the clock advanced first, the 5 s would count from
        // the later time and no time-out would come in this round.
        c->armOn(queue, 5s, "timeout");
        std::barrier start(2);
        std::thread owner([&] {
            start.arrive_and_wait();
            c->complete("result");
        });
        std::thread timer([&] {
            start.arrive_and_wait();
            clock->advance(5s);
        });
        owner.join();
        timer.join();
        // The queue is serial, so this empty block runs only after the work queued before it.
        queue.sync([] {});  // the timer's delivery has run
        ASSERT_EQ(t.delivered, 1);
        // The loser is reported as late in either order. A result does not withdraw a timer armed
        // on a queue, unlike one armed on the main queue, so a time-out that lost still arrives
        // and is counted.
        ASSERT_EQ(t.lateResults + t.lateTimeouts, 1);
        ASSERT_FALSE(c->isPending());
        (t.outcome == "result" ? results : timeouts)++;
    }
    EXPECT_EQ(results + timeouts, 300);
}

TEST(TimeLimitedCompletionTest, MainQueueTimerOrderings) {
    struct Case {
        const char* name;
        std::chrono::milliseconds resultAt;  // negative: never
        std::chrono::milliseconds timeout;
        Outcome expected;
        int lateResults, lateTimeouts;
    };
    const Case cases[] = {
        // The result withdraws the timer: no late time-out comes.
        {"result first, timer later does nothing", 1000ms, 5000ms, "result", 0, 0},
        {"timeout first, late result ignored", 6000ms, 5000ms, "timeout", 1, 0},
        {"result before the main loop ran at all", 0ms, 5000ms, "result", 0, 0},
        {"no result: timeout", -1ms, 5000ms, "timeout", 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        testsupport::TestMainQueue mainQueue;
        auto loop = mainQueue.loop();
        Tally t;
        auto c = makeCompletion(t);
        c->armOnMain(tc.timeout, "timeout");
        // Completes before the loop has been pumped since the arming, so the result must not
        // depend on the timer having been set up by then.
        if (tc.resultAt == 0ms) c->complete("result");
        if (tc.resultAt > 0ms) {
            platform::MainQueue::asyncAfter(tc.resultAt, [c] { c->complete("result"); });
        }
        // Stops 1 ms short of the time-out. In the second row that is 4999 ms, with the result due
        // at 6000, so nothing may have been delivered yet.
        loop->advance(tc.timeout - 1ms);
        if (tc.resultAt < 0ms || tc.resultAt >= tc.timeout) {
            EXPECT_EQ(t.delivered, 0);
        }
        // Goes on to 14999 ms, past both events of each row. In the second row the time-out is
        // delivered at 5000 and the result at 6000 is counted as late.
        loop->advance(10s);
        EXPECT_EQ(t.delivered, 1);
        EXPECT_EQ(t.outcome, tc.expected);
        EXPECT_EQ(t.lateResults, tc.lateResults);
        EXPECT_EQ(t.lateTimeouts, tc.lateTimeouts);
    }
}

// A result that came in time withdraws the main queue's timer: the timer
// no longer holds the completion (and what its handler captured) until its
// time, nor wakes the timer and main threads then for nothing.
TEST(TimeLimitedCompletionTest, AResultWithdrawsTheMainQueueTimerAndLetsGoOfTheCompletion) {
    testsupport::TestMainQueue mainQueue;
    auto& clock = mainQueue.loop()->fakeClock();
    Tally t;
    auto c = makeCompletion(t);
    // Compared with a starting count, so timers that the main queue may hold for itself do not
    // matter.
    const auto before = clock.pendingTimers();
    c->armOnMain(1h, "timeout");
    ASSERT_EQ(clock.pendingTimers(), before + 1);
    const std::weak_ptr<TimeLimitedCompletion<Outcome>> weak = c;
    c->complete("result");
    // Drops the test's own reference, so the weak pointer can expire only if the withdrawn timer
    // has let go of its reference too.
    c.reset();
    EXPECT_TRUE(weak.expired()) << "the armed timer still holds the completion";
    EXPECT_EQ(clock.pendingTimers(), before);
    mainQueue.loop()->advance(2h);
    EXPECT_EQ(t.delivered, 1);
    EXPECT_EQ(t.lateTimeouts, 0);
}

}  // namespace
