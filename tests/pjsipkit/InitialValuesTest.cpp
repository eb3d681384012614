#include "MainLoopFixture.h"

#include <pjsipkit/AsyncTaskQueue.h>
#include <pjsipkit/OneTimeCallableClosure.h>
#include <pjsipkit/SIPEventHelper.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPTimeoutableCompletion.h>
#include <pjsipkit/SynchronizedArray.h>
#include <platform/SynchronizedDictionary.h>

#include <string_view>
#include <thread>

namespace {

class InitialValuesTest : public sipcoretest::MainLoopFixture {};

TEST_F(InitialValuesTest, CoreObjectsStartEmpty) {
    // Task queue: idle on the queue it was given, both lists empty.
    sip::AsyncTaskQueue queue(sip::WorkQueue::main());
    EXPECT_FALSE(queue.activeTask().has_value());
    EXPECT_EQ(queue.highPriorityCount(), 0u);
    EXPECT_EQ(queue.normalPriorityCount(), 0u);
    EXPECT_TRUE(queue.dispatchQueue().isMain());
    EXPECT_EQ(queue.stateDescription(), "idle, waiting high 0, normal 0");

    // Containers: empty, each with its own access lane under the fixed label.
    platform::SynchronizedDictionary<std::string, int> d1, d2;
    sip::SynchronizedArray<int> a;
    EXPECT_EQ(d1.count(), 0u);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(std::string_view(d1.kAccessLabel), "SynchronizedDicionaryAccess");
    EXPECT_EQ(std::string_view(a.kAccessLabel), "SynchronizedArrayAccess");
    // Own lanes: holding one dictionary's lane never blocks the other.
    d1.modify("k", [&](std::optional<int>& v) {
        std::thread other([&] { d2.set("k", 1); });
        other.join();
        v = 0;
    });
    EXPECT_EQ(d2.get("k"), 1);

    // Event helper and logger: no delegate, no sinks.
    sip::SIPEventHelper helper;
    EXPECT_EQ(helper.delegate(), nullptr);
    sip::SIPLogger logger;
    EXPECT_EQ(logger.externalLogger(), nullptr);
    EXPECT_EQ(logger.errorLogger(), nullptr);
    EXPECT_EQ(logger.infoLogger(), nullptr);
    EXPECT_EQ(logger.warningLogger(), nullptr);
    EXPECT_EQ(logger.verboseLogger(), nullptr);

    // One-shot holders: pending, no timer before the main queue arms one.
    sip::OneTimeCallableClosure<int> once([](int) {});
    EXPECT_FALSE(once.isSpent());
    auto completion = sip::SIPTimeoutableCompletion<>::make([](sip::Result<void>) {}, 3.0);
    EXPECT_TRUE(completion->isPending());
    EXPECT_FALSE(completion->hasArmedTimer());
}

}  // namespace
