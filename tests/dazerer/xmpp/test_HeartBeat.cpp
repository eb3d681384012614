// The ping heartbeat on a fake clock, and the limits of its settings.
#include <gtest/gtest.h>

#include <algorithm>

#include <gloox/event.h>

#include "dazerer/ChatMainImpl.h"
#include "dazerer/HeartBeatHandler.h"

using namespace duzi;
using Action = HeartBeatHandler::Action;

namespace {

struct Beat : ::testing::Test {
    // Read by the handler through the lambda; one unit stands for one second in these tests.
    int64_t now = 1000;
    HeartBeatHandler beat{[this] { return now; }};

    void pong() { beat.handleEvent(gloox::Event(gloox::Event::PingPong)); }
    // Runs steps every second for the given seconds; returns the actions.
    std::vector<std::pair<int64_t, Action>> run(int seconds, int interval, int limit)
    {
        std::vector<std::pair<int64_t, Action>> seen;
        for (int i = 0; i < seconds; ++i) {
            const Action a = beat.step(interval, limit);
            if (a != Action::None) {
                seen.emplace_back(now, a);
            }
            // Advanced after the step, so the first step sees the starting time and a second run()
            // carries on where the first one stopped.
            ++now;
        }
        return seen;
    }
};

} // namespace

TEST_F(Beat, AnsweredPingsGoOutEveryInterval)
{
    std::vector<int64_t> pings;
    for (int i = 0; i < 200; ++i) {
        // The first step, at 1000, only starts the interval, so the first ping is due at 1060. The
        // step at 1061 starts the next one, which gives 1121 and then 1182; the 200 steps end at
        // 1199, before a fourth.
        if (beat.step(60, 3) == Action::SendPing) {
            pings.push_back(now);
            pong();
        }
        ++now;
    }
    // The interval restarts at the turn after a ping.
    EXPECT_EQ((std::vector<int64_t>{1060, 1121, 1182}), pings);
    EXPECT_EQ(0, beat.outstanding());
}

// The receive loop sleeps until the heartbeat is due rather than turning
// every second: both give the same pings and failures at the same times,
// answered or not.
TEST(BeatWhenDue, StepsOnlyWhenDueActLikeAStepEverySecond)
{
    for (const bool answered : {true, false}) {
        std::vector<std::pair<int64_t, Action>> everySecond, whenDue;
        for (const bool sleeping : {false, true}) {
            // Clock and handler are new for each pass, so both ways of stepping start from the
            // same state at 1000.
            int64_t now = 1000;
            HeartBeatHandler beat{[&now] { return now; }};
            auto& seen = sleeping ? whenDue : everySecond;
            while (now < 1400) {
                const Action a = beat.step(60, 3);
                if (a != Action::None) {
                    seen.emplace_back(now, a);
                }
                if (a == Action::SendPing && answered) {
                    beat.handleEvent(gloox::Event(gloox::Event::PingPong));
                }
                // The floor of 1 keeps the clock moving, and the loop finite, should the wait come
                // out as 0.
                now += sleeping ? std::max<int64_t>(1, beat.secondsUntilDue(60, 3)) : 1;
            }
        }
        // Two empty lists would also be equal, so this makes sure there is something to compare.
        EXPECT_GE(everySecond.size(), 4u);
        EXPECT_EQ(everySecond, whenDue) << (answered ? "answered" : "unanswered");
    }
}

TEST_F(Beat, FailureAtTheLimitOfUnansweredPings)
{
    const auto seen = run(200, 60, 3);
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(std::make_pair(int64_t{1060}, Action::SendPing), seen[0]);
    EXPECT_EQ(std::make_pair(int64_t{1121}, Action::SendPing), seen[1]);
    EXPECT_EQ(std::make_pair(int64_t{1182}, Action::SendPing), seen[2]);
    // Declared at the next turn after the third ping, and the count cleared.
    EXPECT_EQ(std::make_pair(int64_t{1183}, Action::Failed), seen[3]);
    EXPECT_EQ(0, beat.outstanding());
}

TEST_F(Beat, ErrorAnswersCountAsUnanswered)
{
    // Starts the interval without a ping; with an interval of 1 the ping is due one second later.
    ASSERT_EQ(Action::None, beat.step(1, 2));
    ++now;
    ASSERT_EQ(Action::SendPing, beat.step(1, 2));
    beat.handleEvent(gloox::Event(gloox::Event::PingError));
    // Neither event lowers the count: one is an error reply, the other a ping rather than an
    // answer to ours.
    beat.handleEvent(gloox::Event(gloox::Event::PingPing));
    EXPECT_EQ(1, beat.outstanding());
}

TEST_F(Beat, UnansweredPingsSurviveANewConnection)
{
    // These 124 steps cover 1000 to 1123 and so hold the pings of 1060 and 1121, one short of the
    // limit of 3.
    run(62 * 2, 60, 3);
    ASSERT_EQ(2, beat.outstanding());
    beat.newConnection();
    const auto seen = run(200, 60, 3);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(Action::SendPing, seen[0].second);
    // A fresh handler would send three pings before failing. Here the two old ones still count, so
    // the first ping on the new connection reaches the limit and the next turn fails.
    EXPECT_EQ(Action::Failed, seen[1].second) << "no further lost answer is tolerated";
}

TEST(HeartbeatSettings, LimitsAndTheConstructorRestoringTheReceiveTimeOut)
{
    ChatMainImpl client(nullptr);
    // Sets known values first, because the heartbeat settings are shared between clients, as the
    // second client below shows.
    ASSERT_TRUE(client.configureHeartbeatMonitor(1000, 60, 3));
    struct Case {
        int timeout, beat, missed;
        bool accepted;
    };
    // The cases sit on the lower bounds: 99 is refused and 100 accepted for the timeout, 0 and 1
    // for the beat, 1 and 2 for the missed count.
    for (const Case& c : {Case{99, 60, 3, false}, Case{100, 0, 3, false}, Case{100, 1, 1, false},
                          Case{100, 1, 2, true}, Case{2500, 7, 4, true}}) {
        const auto before = client.getHeartbeatMonitorConfig();
        EXPECT_EQ(c.accepted, client.configureHeartbeatMonitor(c.timeout, c.beat, c.missed)) << c.timeout;
        // A refused call must leave all three values as they were, even those that were valid by
        // themselves.
        EXPECT_EQ(c.accepted ? std::make_tuple(c.timeout, c.beat, c.missed) : before,
                  client.getHeartbeatMonitorConfig());
    }
    // The last accepted case left 2500, 7 and 4. Constructing a client puts only the timeout back
    // to 1000; beat and missed count stay.
    ChatMainImpl another(nullptr);
    EXPECT_EQ(std::make_tuple(1000, 7, 4), another.getHeartbeatMonitorConfig());
    // The settings outlive these clients, so they are put back for tests that run later in the
    // same process.
    ASSERT_TRUE(client.configureHeartbeatMonitor(1000, 60, 3));
}
