// Request tracking: registration while not connected, abort, concurrent
// waiters, the bounded wait and the context numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "dazerer/RequestTracker.h"

using namespace duzi;
using namespace std::chrono_literals;

namespace {

// The tracker's callback reads connected through this, so connected is declared first and outlives
// the tracker. A test can change it at any time, also while other threads wait.
struct Tracker : ::testing::Test {
    std::atomic<bool> connected{true};
    RequestTracker tracker{[this] { return connected.load(); }};

    // Refusal when not connected, abort and time-out all end in this same error, so this check
    // alone cannot tell them apart.
    static bool isAbort(const GlooxCallbackResult& r)
    {
        return r.resultReady && r.error && r.error->type() == gloox::StanzaErrorTypeCancel &&
               r.error->error() == gloox::StanzaErrorRemoteServerNotFound;
    }

    // Waits on another thread until id is registered.
    std::future<std::unique_ptr<GlooxCallbackResult>> waitAsync(const std::string& id)
    {
        // Without the async policy the call might be deferred until get(), and the loop below
        // would then never end.
        auto f = std::async(std::launch::async, [this, id] { return tracker.waitForResult(id); });
        // Returning only after registration keeps a test's deliver or abort from coming too early.
        // This needs a connected tracker and a long time-out, since otherwise the entry may be
        // gone before the loop sees it.
        while (!tracker.hasInProgressMap(id)) {
            std::this_thread::yield();
        }
        return f;
    }
};

} // namespace

TEST_F(Tracker, NotConnectedFailsAtOnce)
{
    connected = false;
    // With a limit this long, an abort that arrives promptly cannot be the time-out.
    tracker.setRequestTimeout(60s);
    auto result = tracker.waitForResult("id1");
    EXPECT_TRUE(isAbort(*result));
    EXPECT_FALSE(tracker.hasInProgressMap("id1")) << "the waiter took its entry";
}

TEST_F(Tracker, TwoWaitersCompleteInEitherOrder)
{
    tracker.setRequestTimeout(60s);
    auto a = waitAsync("a");
    auto b = waitAsync("b");
    auto answerB = GlooxCallbackResult::ready();
    answerB->nameList = std::make_unique<std::list<std::string>>(std::list<std::string>{"feature-b"});
    // The later waiter is answered first, which shows that answers are matched by id and not by
    // order of registration.
    EXPECT_TRUE(tracker.deliver("b", std::move(answerB)));
    auto resultB = b.get();
    EXPECT_FALSE(resultB->error);
    EXPECT_EQ("feature-b", resultB->nameList->front());
    EXPECT_TRUE(tracker.deliver("a", GlooxCallbackResult::failed(gloox::StanzaErrorTypeAuth,
                                                                 gloox::StanzaErrorForbidden)));
    auto resultA = a.get();
    ASSERT_TRUE(resultA->error);
    EXPECT_EQ(gloox::StanzaErrorForbidden, resultA->error->error());
}

TEST_F(Tracker, AbortReleasesEveryWaiter)
{
    tracker.setRequestTimeout(60s);
    auto a = waitAsync("a");
    auto b = waitAsync("b");
    tracker.abortPendingInProgressItems();
    EXPECT_TRUE(isAbort(*a.get()));
    EXPECT_TRUE(isAbort(*b.get()));
    tracker.abortPendingInProgressItems();  // empty map: nothing to do
}

TEST_F(Tracker, UnansweredWaitEndsAfterTheTimeOutAndTheLateAnswerIsDropped)
{
    tracker.setRequestTimeout(20ms);
    EXPECT_EQ(20ms, tracker.requestTimeout());
    auto result = tracker.waitForResult("slow");
    EXPECT_TRUE(isAbort(*result));
    EXPECT_FALSE(tracker.hasInProgressMap("slow"));
    // The waiter removed its entry when it gave up, so deliver finds no id and returns false.
    EXPECT_FALSE(tracker.deliver("slow", GlooxCallbackResult::ready()));
}

TEST_F(Tracker, AnswersForUnknownIdsAndTakingUnknownIds)
{
    EXPECT_FALSE(tracker.deliver("nobody", GlooxCallbackResult::ready()));
    // Taking an unknown id gives an error result, not null, and its condition differs from the one
    // an abort carries.
    auto taken = tracker.getResultFromProgressMap("nobody");
    ASSERT_TRUE(taken->error);
    EXPECT_EQ(gloox::StanzaErrorUndefinedCondition, taken->error->error());

    tracker.addIdInProgress("x");
    EXPECT_FALSE(tracker.hasResultInProgressMap("x"));
    EXPECT_TRUE(tracker.deliver("x", std::make_unique<GlooxCallbackResult>()));
    EXPECT_TRUE(tracker.hasResultInProgressMap("x")) << "a delivered result counts as ready";
    // If this replaced the entry, an answer that arrived before the second registration would be
    // lost.
    tracker.addIdInProgress("x");
    EXPECT_TRUE(tracker.hasResultInProgressMap("x")) << "registering again keeps the entry";
}

TEST_F(Tracker, ContextIdsAreNonNegativeAndRegistered)
{
    for (int i = 0; i < 2000; ++i) {
        std::string id;
        const int32_t context = tracker.createAndInsertContextId(id);
        ASSERT_GE(context, 0);
        ASSERT_EQ(std::to_string(context), id);
        ASSERT_TRUE(tracker.hasInProgressMap(id));
        // Taking the result removes the entry, so ids do not pile up over the 2000 rounds.
        tracker.getResultFromProgressMap(id);
    }
}
