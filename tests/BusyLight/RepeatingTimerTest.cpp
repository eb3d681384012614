// The main-queue repeating timer that keeps a sustained command alive.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "platform/RepeatingTimer.h"
#include "testsupport/TestMainQueue.h"

using namespace std::chrono_literals;

namespace {

class RepeatingTimerTest : public testing::Test {
protected:
    // Runs what is still queued while the test's main queue exists.
    void TearDown() override { loop->runPending(); }
    // Seconds since the start at which the ticks ran.
    long long elapsed() const {
        return std::chrono::duration_cast<std::chrono::seconds>(loop->clock()->now() - start).count();
    }

    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    platform::Clock::time_point start = loop->clock()->now();
};

TEST_F(RepeatingTimerTest, TicksAtFixedTimesFromTheStartUntilCancelled) {
    std::vector<long long> ticks;
    auto timer = platform::repeatOnMain(12s, [&] { ticks.push_back(elapsed()); });
    loop->advance(11s);
    EXPECT_TRUE(ticks.empty());
    loop->advance(40s);
    // The loop has moved 11 + 40 = 51 seconds in two steps, so the fifth tick, due at 60, has not
    // run. The uneven steps must not shift the times.
    EXPECT_EQ(ticks, (std::vector<long long>{12, 24, 36, 48}));
    timer.cancel();
    loop->advance(60s);
    EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(RepeatingTimerTest, AFirstDelayOfZeroTicksOnTheNextTurnOfTheLoopNeverInline) {
    int ticks = 0;
    auto timer = platform::repeatOnMain(2s, [&] { ++ticks; }, 0s);
    EXPECT_EQ(ticks, 0);
    loop->runPending();
    EXPECT_EQ(ticks, 1);
    // One tick has run already. The next two fall 2 s and 4 s after it, which makes three.
    loop->advance(4s);
    EXPECT_EQ(ticks, 3);
}

TEST_F(RepeatingTimerTest, ATickWhoseTimeHasComeDoesNotRunOnceCancelled) {
    std::vector<int> ran;
    // Declared before the first timer because that timer's block captures it by reference; the
    // real token is assigned below.
    platform::Cancellable second;
    auto first = platform::repeatOnMain(12s, [&] {
        ran.push_back(1);
        second.cancel();  // due at the same moment, queued behind this tick
    });
    second = platform::repeatOnMain(12s, [&] { ran.push_back(2); });
    loop->advance(36s);
    // The first timer ticks at 12, 24 and 36. It cancels the second at 12, and cancelling again on
    // later ticks changes nothing.
    EXPECT_EQ(ran, (std::vector<int>{1, 1, 1}));
}

TEST_F(RepeatingTimerTest, DroppingTheTokenStopsTheTimer) {
    int ticks = 0;
    { auto timer = platform::repeatOnMain(1s, [&] { ++ticks; }); }
    // The token died with its scope, before any time had passed.
    loop->advance(10s);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
