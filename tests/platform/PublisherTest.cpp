/*
 * Checks subjects, the operators chained on their publishers, and delivery on another queue or the
 * main loop. A plain subject calls its subscribers inside send(), so most tests assert right after
 * sending; receiveOn and receiveOnMain queue each value instead, and those tests must pump the
 * loop or wait. A subscription ends when its token is cancelled or destroyed, or when the subject
 * finishes. Much of the file is about that ending: no later calls, no captures kept, and no
 * callback still running after cancel() returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSync.h"
#include "platform/CurrentValueSubject.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "platform/PassthroughSubject.h"
#include "testsupport/TestMainQueue.h"

using platform::Cancellable;
using platform::Completion;
using platform::CurrentValueSubject;
using platform::PassthroughSubject;
using platform::Publisher;

namespace {

TEST(SubjectTest, CurrentValueOnSubscribeThenEveryValueUntilTheTokenGoes) {
    CurrentValueSubject<int> subject(1);
    std::vector<int> got;
    {
        Cancellable token = subject.subscribe([&](const int& v) { got.push_back(v); });
        EXPECT_EQ(got, (std::vector<int>{1}));
        subject.send(2);
        // An equal value is delivered again; dropping repeats is left to removeDuplicates().
        subject.send(2);
        EXPECT_EQ(subject.value(), 2);
    }
    subject.send(3);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(SubjectTest, PassthroughDeliversOnlyLaterValuesAndFinishes) {
    PassthroughSubject<std::string> subject;
    subject.send("before");
    std::vector<std::string> got;
    int finished = 0;
    auto token = subject.subscribe([&](const std::string& v) { got.push_back(v); }, [&] { ++finished; });
    subject.send("a");
    subject.send(Completion::finished);
    // After finishing, a subject ignores further values, so got stays at "a".
    subject.send("after");
    int lateFinished = 0;
    // Subscribing to a finished subject calls the finish handler at once and delivers no value.
    auto late = subject.subscribe([&](const std::string&) { ADD_FAILURE(); }, [&] { ++lateFinished; });
    EXPECT_EQ(got, (std::vector<std::string>{"a"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(lateFinished, 1);
}

TEST(SubjectTest, SendingAndCancellingFromInsideASubscriberIsSafe) {
    PassthroughSubject<int> subject;
    std::vector<std::string> log;
    std::vector<Cancellable> bag;
    // The token sits in a shared optional so that the callback can destroy it, not just cancel it.
    // A passthrough subject sends nothing on subscribing, so the optional is filled before the
    // first call.
    auto self = std::make_shared<std::optional<Cancellable>>();
    *self = subject.subscribe([&, self](const int& v) {
        log.push_back("once:" + std::to_string(v));
        self->reset();  // cancels itself while running, and frees the token
    });
    subject.subscribe([&](const int& v) {
        log.push_back("echo:" + std::to_string(v));
        if (v < 3) subject.send(v + 1);  // re-entrant send
    }).storeIn(bag);
    // The echo subscriber sends 2 from inside 1 and 3 from inside 2, then stops because 3 < 3 is
    // false. The first subscriber left during 1, so it sees none of these; 10 is echoed once and
    // sends nothing on.
    subject.send(1);
    subject.send(10);
    EXPECT_EQ(log, (std::vector<std::string>{"once:1", "echo:1", "echo:2", "echo:3", "echo:10"}));
    EXPECT_EQ(subject.subscriberCount(), 1u);
}

TEST(SubjectTest, CancelWaitsForADeliveryRunningOnAnotherThread) {
    // After cancel() returns, the subscriber's state may be destroyed.
    PassthroughSubject<int> subject;
    // Repeated so that cancel() falls at different points among the 20 sends: before, between or
    // during deliveries.
    for (int round = 0; round < 200; ++round) {
        auto state = std::make_unique<std::vector<int>>();
        // The subscriber holds a raw pointer and does not keep the vector alive. If cancel()
        // returned during a delivery, push_back would write to memory freed by state.reset().
        auto token = subject.subscribe([s = state.get()](const int& v) { s->push_back(v); });
        std::thread sender([&] {
            for (int i = 0; i < 20; ++i) subject.send(i);
        });
        token.cancel();
        state.reset();
        sender.join();
    }
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(SubjectTest, ASubscribersCapturesAreFreedOnceItIsCancelledOrTheSubjectFinishes) {
    // What a subscriber captured may own its screen or queue: it must not
    // outlive the subscription.
    struct Case {
        const char* name;
        bool finishInsteadOfCancel;
    };
    for (const Case& c : {Case{"cancelled", false}, Case{"finished", true}}) {
        SCOPED_TRACE(c.name);
        CurrentValueSubject<int> subject(0);
        auto owned = std::make_shared<int>(7);
        std::weak_ptr<int> watch = owned;
        int finished = 0;
        // Both handlers hold a copy, so the value is freed only once the value handler and the
        // finish handler are both destroyed.
        auto token = subject.subscribe([o = owned](const int&) {}, [o = owned, &finished] { ++finished; });
        owned.reset();
        subject.send(1);
        EXPECT_FALSE(watch.expired());
        if (c.finishInsteadOfCancel) {
            // The token is still alive here, so it is finishing, not the token going away, that
            // must release the handlers.
            subject.send(Completion::finished);
            EXPECT_EQ(finished, 1);
        } else {
            token.cancel();
            EXPECT_EQ(finished, 0);
        }
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(subject.subscriberCount(), 0u);
    }
}

TEST(SubjectTest, AThrowingSubscriberNeitherStopsTheOthersNorReachesTheSender) {
    PassthroughSubject<int> subject;
    std::vector<int> got;
    int finished = 0;
    std::vector<Cancellable> bag;
    // Subscribed first, so its exception comes before the second subscriber's turn. The finish
    // handler throws an int, which a catch of std::exception alone would let through.
    subject.subscribe([](const int&) { throw std::runtime_error("boom"); }, [] { throw 1; }).storeIn(bag);
    subject.subscribe([&](const int& v) { got.push_back(v); }, [&] { ++finished; }).storeIn(bag);
    EXPECT_NO_THROW(subject.send(1));
    EXPECT_NO_THROW(subject.send(2));
    EXPECT_NO_THROW(subject.send(Completion::finished));
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(subject.isFinished());
}
TEST(OperatorTest, MapRemoveDuplicatesAndCombineLatest) {
    PassthroughSubject<int> numbers;
    std::vector<std::string> mapped;
    auto t1 = numbers.publisher().removeDuplicates().map([](int v) { return "#" + std::to_string(v); }).subscribe(
        [&](const std::string& s) { mapped.push_back(s); });
    // Only a repeat of the value just before is dropped: the 1 after the run of 2s passes, so
    // seven values become four.
    for (int v : {1, 1, 2, 2, 2, 1, 3}) numbers.send(v);
    EXPECT_EQ(mapped, (std::vector<std::string>{"#1", "#2", "#1", "#3"}));

    PassthroughSubject<int> a;
    CurrentValueSubject<std::string> b("x");
    std::vector<std::pair<int, std::string>> pairs;
    int finished = 0;
    auto t2 = a.publisher().combineLatest(b.publisher()).subscribe(
        [&](const std::pair<int, std::string>& p) { pairs.push_back(p); }, [&] { ++finished; });
    EXPECT_TRUE(pairs.empty());  // a has no value yet
    a.send(1);
    b.send("y");
    // Each new value is paired with the latest from the other side: a's 1 meets "x", b's "y" meets
    // 1, and a's 2 meets "y".
    a.send(2);
    a.send(Completion::finished);
    // One finished side is not enough, since the other could still produce new pairs; the
    // combination finishes when both have.
    EXPECT_EQ(finished, 0);
    b.send(Completion::finished);
    EXPECT_EQ(finished, 1);
    using P = std::pair<int, std::string>;
    EXPECT_EQ(pairs, (std::vector<P>{{1, "x"}, {1, "y"}, {2, "y"}}));

    t2.cancel();
    EXPECT_EQ(a.subscriberCount(), 0u);
    // just(5) delivers and finishes within subscribe(), so the returned token is already inactive.
    EXPECT_EQ(Publisher<int>::just(5).map([](int v) { return v * 2; }).subscribe([&](const int& v) { EXPECT_EQ(v, 10); }).isActive(),
              false);
}

TEST(OperatorTest, ReceiveOnMainDeliversOnTheMainLoopInOrder) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    PassthroughSubject<int> subject;
    std::vector<int> got;
    bool allOnMain = true;
    bool finished = false;
    auto token = subject.publisher().receiveOnMain().subscribe(
        [&](const int& v) {
            allOnMain = allOnMain && platform::MainQueue::isMainThread();
            got.push_back(v);
        },
        [&] { finished = true; });
    std::thread sender([&] {
        for (int i = 0; i < 50; ++i) subject.send(i);
        subject.send(Completion::finished);
    });
    // Joined before pumping, so all 50 values and the finish are queued by now and the empty check
    // below cannot pass merely because the sender was slow.
    sender.join();
    EXPECT_TRUE(got.empty());  // nothing inline on the sending thread
    // The finish goes through the same queue behind the values, so once it is seen all 50 have
    // arrived.
    ASSERT_TRUE(loop->runUntil([&] { return finished; }));
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(OperatorTest, ReceiveOnQueueStopsDeliveringOnceCancelled) {
    platform::DispatchQueue queue("receiver");
    PassthroughSubject<int> subject;
    platform::testing::Counter received;
    std::atomic<bool> onQueue{true};
    auto token = subject.publisher().receiveOn(queue).subscribe([&](const int&) {
        if (!queue.isCurrent()) onQueue = false;
        received.add();
    });
    // Runs as an item on the receiving queue, which holds back the deliveries queued by send()
    // until after cancel(). Sending from outside would leave it to chance which came first.
    queue.sync([&] {
        subject.send(1);  // queued behind this item
        subject.send(2);
        token.cancel();   // cancelled before the queued deliveries run
    });
    subject.send(3);
    // An empty item waits for everything queued ahead of it, so the zero below is final and not
    // just early.
    queue.sync([] {});
    EXPECT_EQ(received.value(), 0);
    // A new subscription on the same queue does receive, so the zero above comes from the cancel
    // and not from a queue that delivers nothing.
    auto token2 = subject.publisher().receiveOn(queue).subscribe([&](const int&) { received.add(); });
    subject.send(4);
    EXPECT_TRUE(received.waitFor(1));
    EXPECT_TRUE(onQueue);
}

}  // namespace
