/*
 * Checks that a callback meant to run once does so whether its result, its time-out or a second
 * caller comes first, and that elements leave a synchronized array singly and in order. A
 * completion is made first, its timer is armed later by a job on the main queue, and then either
 * call() or the timer spends it. The tests move this along by pumping the loop and advancing its
 * fake clock, so deadlines pass without real waiting. Real threads appear only where two callers
 * have to race.
 */
#include "MainLoopFixture.h"

#include <pjsipkit/OneTimeCallableClosure.h>
#include <pjsipkit/SIPTimeoutableCompletion.h>
#include <pjsipkit/SynchronizedArray.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace {

using Completion = sip::SIPTimeoutableCompletion<int>;
using sip::Result;
using sip::SIPError;

class CompletionsTest : public sipcoretest::MainLoopFixture {};

TEST(OneTimeCallableClosure, RunsOnceWhenTwoThreadsRace) {
    // A race shows only under some timings, so it is repeated with a fresh closure each round.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> runs{0};
        std::atomic<int> invokedBy{0};
        sip::OneTimeCallableClosure<int> closure([&](int v) {
            ++runs;
            invokedBy = v;
        });
        // Both threads wait here until the other has arrived; otherwise the first could be done
        // before the second had even started.
        std::barrier start(2);
        auto racer = [&](int id) {
            start.arrive_and_wait();
            closure.call(id);
        };
        std::thread a(racer, 1), b(racer, 2);
        a.join();
        b.join();
        ASSERT_EQ(runs.load(), 1) << "round " << round;
        EXPECT_TRUE(invokedBy == 1 || invokedBy == 2);
        EXPECT_TRUE(closure.isSpent());
    }
}

TEST(OneTimeCallableClosure, CallFromInsideFindsNothing) {
    int runs = 0;
    // Declared before it is filled so that the lambda can capture the pointer by reference and
    // reach the closure it belongs to.
    std::unique_ptr<sip::OneTimeCallableClosure<int>> closure;
    closure = std::make_unique<sip::OneTimeCallableClosure<int>>([&](int) {
        ++runs;
        // The closure must count as spent before its body runs, and this inner call has to return
        // false rather than wait for the outer one to finish.
        EXPECT_FALSE(closure->call(2));
    });
    EXPECT_TRUE(closure->call(1));
    EXPECT_FALSE(closure->call(3));
    EXPECT_EQ(runs, 1);
}

TEST_F(CompletionsTest, ResultBeforeTimeoutIsDeliveredOnceAndDisarmsTheTimer) {
    std::vector<int> delivered;
    int failures = 0;
    auto c = Completion::make(
        [&](Result<int> r) { r.ok() ? delivered.push_back(r.value()) : void(++failures); }, 5.0);
    // Making the completion only queues the arming of the timer; the loop has to run once before
    // there is a timer to look at.
    loop->runPending();
    EXPECT_TRUE(c->hasArmedTimer());
    loop->advance(ms(1000));
    EXPECT_TRUE(c->call(Result<int>::success(7)));
    EXPECT_FALSE(c->call(Result<int>::success(8)));
    EXPECT_FALSE(c->hasArmedTimer());
    EXPECT_EQ(loop->fakeClock().pendingTimers(), 0u) << "the main queue still holds the time-out";
    // This takes the clock to 11 seconds, well past the 5 second deadline, so a timer left behind
    // would have fired.
    loop->advance(ms(10000));
    EXPECT_EQ(delivered, std::vector<int>{7});
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(log->matching("Timeout").empty());  // an invalidated timer never fires
}

TEST_F(CompletionsTest, MissingResultFailsWithTimeoutAtTheDeadline) {
    std::optional<Result<int>> got;
    // Watches the completion's lifetime without prolonging it.
    std::weak_ptr<Completion> weak;
    {
        auto c = Completion::make([&](Result<int> r) { got = std::move(r); }, 5.0);
        weak = c;
    }  // the owner lets go: the armed timer keeps it alive
    // The loop has not run before this, so the same step also arms the timer, counted from time
    // zero: at 4999 ms it is not due, and the single millisecond below reaches 5000.
    loop->advance(ms(4999));
    EXPECT_FALSE(got.has_value());
    EXPECT_FALSE(weak.expired());
    loop->advance(ms(1));
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(got->ok());
    EXPECT_EQ(got->error(), SIPError(SIPError::Code::timeout));
    EXPECT_EQ(log->lines(), std::vector<std::string>{"info:Timeout@init(completion:timeout:)"});
    // Once the timer has fired nothing may hold the completion any longer.
    EXPECT_TRUE(weak.expired());
}

TEST_F(CompletionsTest, ResultBeforeTheTimerIsArmedStillWins) {
    int results = 0, failures = 0;
    auto c = Completion::make([&](Result<int> r) { r.ok() ? ++results : ++failures; }, 5.0);
    c->call(Result<int>::success(1));  // the main queue has not armed the timer yet
    // Runs the arming job that was queued before the result came; it must notice that the
    // completion is spent and leave the clock without a timer.
    loop->runPending();
    EXPECT_EQ(loop->fakeClock().pendingTimers(), 0u) << "a time-out armed after the result";
    loop->advance(ms(6000));
    EXPECT_EQ(results, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(log->lines().empty()) << "a time-out was logged after the result";
}

TEST_F(CompletionsTest, WithoutTimeoutNoTimerIsArmed) {
    auto c = Completion::make([](Result<int>) {}, std::nullopt);
    loop->runPending();
    EXPECT_FALSE(c->hasArmedTimer());
    EXPECT_EQ(loop->fakeClock().pendingTimers(), 0u);
    EXPECT_TRUE(c->isPending());
}

// The owner completes from another thread exactly while the timer fires on
// the main thread: exactly one of the two reaches the completion.
TEST_F(CompletionsTest, ResultRacingTheTimeoutDeliversExactlyOne) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> deliveries{0};
        auto c = sip::SIPTimeoutableCompletion<>::make([&](Result<void>) { ++deliveries; }, 1.0);
        // Arms the timer before the race, so that advancing the clock by its full second makes it
        // fire while the owner calls.
        loop->runPending();
        std::barrier start(2);
        std::thread owner([&] {
            start.arrive_and_wait();
            c->call(Result<void>::success());
        });
        // The main thread is the barrier's second party, which lets the owner go just as the clock
        // is advanced.
        start.arrive_and_wait();
        loop->advance(ms(1000));
        owner.join();
        // Runs whatever either side left on the main queue, so a late second delivery is counted
        // before the check. The join comes first, as the owner could otherwise still be adding
        // work.
        loop->runPending();
        ASSERT_EQ(deliveries.load(), 1) << "round " << round;
    }
}

TEST(SynchronizedArray, RemoveFirstVariants) {
    sip::SynchronizedArray<int> a;
    EXPECT_FALSE(a.removeFirst().has_value());
    // The predicate accepts everything, so only the emptiness of the array can explain the missing
    // result.
    EXPECT_FALSE(a.removeFirst([](const int&) { return true; }).has_value());
    EXPECT_EQ(a.count(), 0u);
    for (int v : {1, 4, 6, 8}) a.append(v);
    // From 1, 4, 6, 8 this takes the 4 and leaves the later even numbers, with the order of the
    // rest unchanged.
    EXPECT_EQ(a.removeFirst([](const int& v) { return v % 2 == 0; }), 4);  // only the first match
    EXPECT_EQ(a.allElements(), (std::vector<int>{1, 6, 8}));
    EXPECT_EQ(a.removeFirst(), 1);
    // A search without a match must remove nothing: 6 and 8 are still counted below.
    EXPECT_FALSE(a.removeFirst([](const int& v) { return v > 100; }).has_value());
    EXPECT_EQ(a.count(), 2u);
}

}  // namespace
