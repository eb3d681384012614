// Hand-over of engine work to the SIP worker thread.

#include "LogCollector.h"

#include <pjsipkit/SIPDispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using sip::SIPDispatch;
using namespace std::chrono_literals;

TEST(SIPDispatchTest, WorkFromOtherThreadsRunsQueuedOnTheWorkerInOrder) {
    std::vector<int> order;
    std::promise<void> done;
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 50; ++i) {
        SIPDispatch::shared().onWorkerThread([&, i] {
            onWorker = onWorker && SIPDispatch::shared().isWorkerThread();
            order.push_back(i);
            if (i == 49) done.set_value();
        });
    }
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(onWorker);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(SIPDispatch::shared().isWorkerThread());
}

TEST(SIPDispatchTest, OnTheWorkerTheInstanceFormRunsInlineAndTheClassFormQueues) {
    std::vector<std::string> steps;
    SIPDispatch::syncOnWorkerThread([&] {
        SIPDispatch::shared().onWorkerThread([&] { steps.push_back("inline"); });
        SIPDispatch::async([&] { steps.push_back("queued"); });
        SIPDispatch::syncOnWorkerThread([&] { steps.push_back("sync inline"); });
        steps.push_back("end");
    });
    SIPDispatch::syncOnWorkerThread([] {});
    EXPECT_EQ(steps, (std::vector<std::string>{"inline", "sync inline", "end", "queued"}));
}

TEST(SIPDispatchTest, ThrowingWorkIsLoggedAndTheWorkerGoesOn) {
    auto log = std::make_shared<sipcoretest::LogCollector>();
    sip::SIPLogger::shared().setExternalLogger(log);
    SIPDispatch::shared().onWorkerThread([] { throw std::runtime_error("boom"); });
    SIPDispatch::syncOnWorkerThread([] { SIPDispatch::shared().onWorkerThread([] { throw std::runtime_error("inline boom"); }); });
    bool ran = false;
    EXPECT_TRUE(SIPDispatch::syncOnWorkerThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(log->matching("boom").size(), 2u);
    sip::SIPLogger::shared().setExternalLogger(nullptr);
}

TEST(SIPDispatchTest, TheEngineStepRunsOftenWhileBusyAndStops) {
    std::atomic<int> steps{0};
    SIPDispatch::shared().setIterate([&] {
        ++steps;
        return true;  // calls exist: busy pace
    });
    std::this_thread::sleep_for(200ms);
    SIPDispatch::shared().setIterate(nullptr);
    SIPDispatch::syncOnWorkerThread([] {});
    const int counted = steps.load();
    // Busy pace is 2 ms: far more steps than a 20 ms poll would make.
    EXPECT_GT(counted, 25);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(steps.load(), counted);
}

}  // namespace
