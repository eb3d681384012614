/*
 * Exercises the helpers that combine publishers, wait for a value or hand values to a blocking
 * reader. Subjects are sent to by hand and the sinks record into locals, so the order of sends
 * decides the expected result. Waits with a time limit run on the fixture's fake main clock and
 * expire only when a test advances it. The reader test uses a real second thread instead.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "MainLoopFixture.h"
#include "platform/CurrentValueSubject.h"
#include "platform/PassthroughSubject.h"
#include "VIDodidOvar/PublisherUtilities.h"

namespace vidodidovar {
namespace {

using namespace std::chrono_literals;
using platform::Completion;
using platform::PassthroughSubject;
using platform::Publisher;
using PublisherUtilitiesTest = testing::MainLoopTest;

TEST(CollectLatest, EmitsOnceEveryoneHasEmitted) {
    std::vector<std::vector<int>> got;
    bool finished = false;
    // With no publishers there is nothing to wait for: one empty list is emitted and the stream
    // finishes, both during the subscription.
    auto empty = collectLatest<int>({}).sink([&](const auto& v) { got.push_back(v); }, [&] { finished = true; });
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{}}));
    EXPECT_TRUE(finished);

    got.clear();
    PassthroughSubject<int> a, b, c;
    auto token = collectLatest<int>({a, b, c}).sink([&](const auto& v) { got.push_back(v); });
    a.send(1);
    b.send(2);
    EXPECT_TRUE(got.empty());
    c.send(3);
    // After the first full set each new value emits again with the latest of the others, so 5
    // replaces 2 and gives {1, 5, 3}.
    b.send(5);
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 5, 3}}));
}

TEST(MapLatest, FoldsWithTheAccumulatedValueFirst) {
    // A fold over no publishers has no starting value, so there is no publisher to return.
    EXPECT_FALSE(mapLatest<int>({}, [](int, int) { return 0; }).has_value());

    int calls = 0;
    PassthroughSubject<int> only;
    std::vector<int> single;
    // The comma expression counts a call and returns a. With one publisher there is nothing to
    // fold, so values pass through and the count stays 0.
    auto t1 = mapLatest<int>({only}, [&](int a, int) { return ++calls, a; })->sink([&](int v) { single.push_back(v); });
    only.send(4);
    only.send(9);
    EXPECT_EQ(single, (std::vector<int>{4, 9}));
    EXPECT_EQ(calls, 0);

    PassthroughSubject<int> p1, p2, p3;
    std::vector<int> got;
    // Subtraction shows both order and argument position: (10 - 3) - 2 is 5, while folding from
    // the right or swapping the arguments would give 9.
    auto t2 = mapLatest<int>({p1, p2, p3}, [](int a, int b) { return a - b; })->sink([&](int v) { got.push_back(v); });
    p1.send(10);
    p2.send(3);
    p3.send(2);
    EXPECT_EQ(got, (std::vector<int>{5}));
}

TEST_F(PublisherUtilitiesTest, WaitForValueTakesTheFirstPresentValue) {
    PassthroughSubject<std::optional<int>> subject;
    std::optional<platform::Result<int>> outcome;
    // The token has to stay alive for as long as the wait should last, since destroying it cancels
    // the wait.
    auto token = waitForValue<int>(subject, 1.0, [&](platform::Result<int> r) { outcome.emplace(std::move(r)); });
    subject.send(std::nullopt);
    subject.send(std::nullopt);
    EXPECT_FALSE(outcome);
    subject.send(7);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->ok());
    EXPECT_EQ(outcome->value(), 7);
    EXPECT_EQ(subject.subscriberCount(), 0u);  // the subscription ended
    advanceMs(2000);                            // the time limit has nothing left to say
    EXPECT_EQ(outcome->value(), 7);
}

TEST_F(PublisherUtilitiesTest, WaitForValueTimesOutOnTheMainClock) {
    PassthroughSubject<std::optional<int>> subject;
    std::optional<platform::Result<int>> outcome;
    bool onMain = false;
    auto token = waitForValue<int>(subject, 0.5, [&](platform::Result<int> r) {
        onMain = platform::MainQueue::isMainThread();
        outcome.emplace(std::move(r));
    });
    advanceMs(300);
    subject.send(std::nullopt);  // absent values do not restart the limit
    // 300 + 199 is 499 ms, one short of the 500 ms limit, so the next single millisecond must
    // trigger it.
    advanceMs(199);
    EXPECT_FALSE(outcome);
    advanceMs(1);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_TRUE(isTimeout(outcome->error()));
    EXPECT_TRUE(onMain);
    subject.send(9);  // too late
    EXPECT_FALSE(outcome->ok());
}

TEST_F(PublisherUtilitiesTest, WaitForValueOnAFinishedPublisherFailsAtOnce) {
    std::optional<platform::Result<int>> outcome;
    // The publisher ends without a present value, so waiting on is pointless: the timeout error
    // arrives before the call returns, with no clock advance.
    auto token = waitForValue<int>(Publisher<std::optional<int>>::just(std::nullopt), 5.0,
                                   [&](platform::Result<int> r) { outcome.emplace(std::move(r)); });
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(isTimeout(outcome->error()));

    outcome.reset();
    // This subject delivers its current value on subscription, so the result is there without any
    // send.
    auto present = waitForValue<int>(platform::CurrentValueSubject<std::optional<int>>(3), 5.0,
                                     [&](platform::Result<int> r) { outcome.emplace(std::move(r)); });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), 3);
}

TEST_F(PublisherUtilitiesTest, WaitForEqualValue) {
    PassthroughSubject<int> subject;
    std::vector<std::string> outcomes;
    auto record = [&](const char* name) {
        // The name is captured by copy because the returned callback outlives this call's
        // parameter; outcomes is a local of the test and can be held by reference.
        return [&, name](platform::Result<void> r) { outcomes.push_back(std::string(name) + (r.ok() ? ":ok" : ":timeout")); };
    };
    auto equal = wait<int>(subject, 2, 1.0, record("equal"));
    auto never = wait<int>(subject, 99, 1.0, record("never"));
    bool untimedDone = false;
    auto untimed = wait<int>(subject, 2, [&] { untimedDone = true; });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"equal:ok"}));
    EXPECT_TRUE(untimedDone);
    advanceMs(1000);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"equal:ok", "never:timeout"}));

    auto finishing = wait<int>(subject, 99, 1.0, record("finished"));
    // Finishing without a match counts as success here, unlike waitForValue, which reports a
    // timeout when its publisher ends without a value.
    subject.send(Completion::finished);
    EXPECT_EQ(outcomes.back(), "finished:ok");
}

TEST_F(PublisherUtilitiesTest, DroppingTheTokenEndsTheWaitSilently) {
    PassthroughSubject<std::optional<int>> subject;
    bool called = false;
    {
        // Leaving the block destroys the token, which must end both the subscription and the time
        // limit. The later advance of 1000 ms goes well past the 500 ms limit to show that no late
        // timeout is reported.
        auto token = waitForValue<int>(subject, 0.5, [&](platform::Result<int>) { called = true; });
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);
    subject.send(1);
    advanceMs(1000);
    EXPECT_FALSE(called);
}

TEST(AsyncValuesTest, BuffersFromCreationUntilFinished) {
    PassthroughSubject<int> subject;
    AsyncValues<int> values(subject);
    subject.send(1);  // before anyone asks
    subject.send(2);
    EXPECT_EQ(values.next(), 1);
    EXPECT_EQ(values.tryNext(), 2);
    // An empty answer from tryNext means only that nothing is buffered yet; from next, as below,
    // it means the publisher has finished and the buffer is drained.
    EXPECT_EQ(values.tryNext(), std::nullopt);
    std::thread producer([&] {
        std::this_thread::sleep_for(5ms);
        subject.send(3);
        subject.send(Completion::finished);
    });
    EXPECT_EQ(values.next(), 3);
    EXPECT_EQ(values.next(), std::nullopt);
    EXPECT_TRUE(values.isFinished());
    // The thread uses subject by reference, so it must be joined before the locals are destroyed.
    producer.join();
}

}  // namespace
}  // namespace vidodidovar
