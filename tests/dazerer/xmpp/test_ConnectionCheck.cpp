// A reconnect request's check of an open connection, on a fake clock.
#include <gtest/gtest.h>

#include <gloox/event.h>

#include "dazerer/ConnectionCheck.h"

namespace {

using CheckVerdict = duzi::ConnectionCheck::Verdict;

struct Check : ::testing::Test {
    // The check reads this clock through the lambda, so time moves only when a test changes it and
    // nothing sleeps.
    int64_t now = 5000;
    duzi::ConnectionCheck check{[this] { return now; }, 3000};

    void answer(gloox::Event::EventType type) { check.handleEvent(gloox::Event(type)); }
};

} // namespace

TEST_F(Check, OnePingPerRequestsAndAnyAnswerMeansAlive)
{
    EXPECT_EQ(CheckVerdict::None, check.step()) << "nothing asked";
    // An error reply counts too: it still proves that something at the other end answered.
    for (const auto type : {gloox::Event::PingPong, gloox::Event::PingError}) {
        check.ask();
        check.ask();
        EXPECT_EQ(CheckVerdict::SendPing, check.step());
        EXPECT_EQ(CheckVerdict::None, check.step()) << "two requests, one ping";
        // One short of the limit of 3000, so the check is still waiting.
        now += 2999;
        EXPECT_EQ(CheckVerdict::None, check.step());
        answer(type);
        EXPECT_EQ(CheckVerdict::Alive, check.step());
        EXPECT_EQ(CheckVerdict::None, check.step());
        EXPECT_FALSE(check.inFlight());
    }
    // A request while a check waits is served by that check.
    check.ask();
    EXPECT_EQ(CheckVerdict::SendPing, check.step());
    // Asked after the ping went out, so it is not merged with the first request: the answer
    // settles that one as Alive, and the next step sends a new ping.
    check.ask();
    answer(gloox::Event::PingPong);
    EXPECT_EQ(CheckVerdict::Alive, check.step());
    EXPECT_EQ(CheckVerdict::SendPing, check.step()) << "asked again after the ping went";
}

TEST_F(Check, NoAnswerWithinTheLimitMeansGone)
{
    check.ask();
    ASSERT_EQ(CheckVerdict::SendPing, check.step());
    now += 2999;
    EXPECT_EQ(CheckVerdict::None, check.step());
    // The limit is inclusive: 2999 still waits, 3000 is Gone.
    now += 1;
    EXPECT_EQ(CheckVerdict::Gone, check.step());
    // An answer after the verdict (or with no check waiting) says nothing
    // about the next check.
    answer(gloox::Event::PingPong);
    EXPECT_EQ(CheckVerdict::None, check.step());
    check.ask();
    ASSERT_EQ(CheckVerdict::SendPing, check.step());
    // Had the late answer been remembered, this step would say Alive.
    now += 3000;
    EXPECT_EQ(CheckVerdict::Gone, check.step());
}

TEST_F(Check, ANewConnectionForgetsTheCheckOfTheOldOne)
{
    check.ask();
    ASSERT_EQ(CheckVerdict::SendPing, check.step());
    check.newConnection();
    // Far beyond the limit, so a check that was still pending would report Gone here.
    now += 10000;
    EXPECT_EQ(CheckVerdict::None, check.step()) << "the old connection's ping is not waited for";
    answer(gloox::Event::PingPong);
    EXPECT_EQ(CheckVerdict::None, check.step());
}
