// Hand-over of engine work to the SIP worker thread.

#include "LogCollector.h"

#include <pjsipkit/SIPDispatch.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// During a call the engine is stepped at least every busy interval, and a
// packet between two such steps is stepped when it comes: each answer of a
// call being set up would otherwise wait up to an interval unread.
TEST(SIPDispatchTest, APacketDuringACallIsSteppedWhenItComesNotAtTheNextInterval) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int engineSide = pair[0];
    using SteadyClock = std::chrono::steady_clock;
    std::atomic<SteadyClock::rep> seenAt{0};
    std::atomic<int> steps{0};
    SIPDispatch::shared().setIterate(
        [&] {
            ++steps;
            char byte;
            if (recv(engineSide, &byte, 1, MSG_DONTWAIT) == 1) seenAt = SteadyClock::now().time_since_epoch().count();
            return true;  // calls exist
        },
        [engineSide] { return std::vector<int>{engineSide}; });
    std::this_thread::sleep_for(50ms);
    const int before = steps.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(steps.load() - before, 25);  // the call's pace goes on without packets

    constexpr int kPackets = 20;
    int prompt = 0;
    for (int i = 0; i < kPackets; ++i) {
        // Sends fall at varying points between two paced steps.
        std::this_thread::sleep_for(std::chrono::microseconds(700 + 130 * i));
        seenAt = 0;
        const auto sent = SteadyClock::now();
        ASSERT_EQ(send(pair[1], "x", 1, 0), 1);
        while (seenAt.load() == 0 && SteadyClock::now() - sent < 1s) std::this_thread::yield();
        ASSERT_NE(seenAt.load(), 0) << "packet " << i;
        const auto delay = SteadyClock::time_point(SteadyClock::duration(seenAt.load())) - sent;
        if (delay < std::chrono::microseconds(SIPDispatch::kBusyInterval) / 4) ++prompt;
    }
    // Stepped only at the interval, about a quarter would be this prompt.
    EXPECT_GE(prompt, kPackets * 6 / 10);
    SIPDispatch::shared().setIterate(nullptr);
    SIPDispatch::syncOnWorkerThread([] {});
    close(pair[0]);
    close(pair[1]);
}

TEST(SIPDispatchTest, AWaitForAHeldWorkerEndsWithATimeoutAndTheWorkIsDropped) {
    SIPDispatch::setWaitLimit(100ms);
    std::latch release(1);
    SIPDispatch::async([&] { release.wait(); });
    std::atomic<bool> ran{false};
    const auto start = std::chrono::steady_clock::now();
    auto waited = SIPDispatch::runOnWorkerThreadAndWait([&] { ran = true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().code(), sip::SIPError::Code::timeout);
    release.count_down();
    SIPDispatch::setWaitLimit(30s);
    EXPECT_TRUE(SIPDispatch::syncOnWorkerThread([] {}));
    EXPECT_FALSE(ran);  // dropped, not run late against a caller that has gone
}

TEST(SIPDispatchTest, AnIdleEngineStepsRarelyAndAPacketOnItsSocketWakesItAtOnce) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<int> steps{0};
    std::atomic<bool> sawPacket{false};
    const int engineSide = pair[0];
    SIPDispatch::shared().setIterate(
        [&] {
            ++steps;
            char byte;
            if (recv(engineSide, &byte, 1, MSG_DONTWAIT) == 1) sawPacket = true;
            return false;  // no calls
        },
        [engineSide] { return std::vector<int>{engineSide}; });
    // Past the fast pace that the start keeps up for a while.
    std::this_thread::sleep_for(SIPDispatch::kBusyHold + 300ms);
    const int before = steps.load();
    std::this_thread::sleep_for(1s);
    EXPECT_LE(steps.load() - before, 4);  // about two a second

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(send(pair[1], "x", 1, 0), 1);
    while (!sawPacket && std::chrono::steady_clock::now() - sent < 2s) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(sawPacket);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 100ms);
    SIPDispatch::shared().setIterate(nullptr);
    SIPDispatch::syncOnWorkerThread([] {});
    close(pair[0]);
    close(pair[1]);
}

// An engine on one end of a socket pair that steps without calls; the
// test writes to the other end.
class SleepingEngine {
public:
    SleepingEngine() {
        ok = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_) == 0;
        const int engineSide = pair_[0];
        SIPDispatch::shared().setIterate(
            [this, engineSide] {
                ++steps;
                char byte;
                while (recv(engineSide, &byte, 1, MSG_DONTWAIT) == 1) ++packets;
                return false;
            },
            [this, engineSide] {
                ++listings;
                return std::vector<int>{engineSide};
            });
    }
    ~SleepingEngine() {
        SIPDispatch::shared().setIterate(nullptr);
        SIPDispatch::syncOnWorkerThread([] {});
        close(pair_[0]);
        close(pair_[1]);
    }
    bool sendPacket(const std::string& bytes = "x") {
        return send(pair_[1], bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    }

    bool ok = false;
    std::atomic<int> steps{0};
    std::atomic<int> packets{0};
    std::atomic<int> listings{0};  // of the engine's sockets

private:
    int pair_[2] = {-1, -1};
};

// A keep-alive's answer or a re-registration wakes the engine for a handful
// of steps, not for a second of steps every 2 ms.
TEST(SIPDispatchTest, APacketOnAnIdleEngineCostsAHandfulOfSteps) {
    SleepingEngine engine;
    ASSERT_TRUE(engine.ok);
    std::this_thread::sleep_for(SIPDispatch::kBusyHold + 300ms);
    const int before = engine.steps.load();
    ASSERT_TRUE(engine.sendPacket());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(engine.packets.load(), 1);
    EXPECT_LE(engine.steps.load() - before, 14);
}

// In a stream of packets every step did something, yet the engine's sockets
// are listed about once a busy interval, not after every step, and every
// packet is still read as it comes.
TEST(SIPDispatchTest, ABusyEngineListsItsSocketsAboutOnceABusyInterval) {
    SleepingEngine engine;
    ASSERT_TRUE(engine.ok);
    std::this_thread::sleep_for(50ms);
    const int stepsBefore = engine.steps.load();
    const int listingsBefore = engine.listings.load();
    const auto began = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - began < 400ms) {
        ASSERT_TRUE(engine.sendPacket());
        ++sent;
        std::this_thread::sleep_for(200us);
    }
    const auto elapsed = std::chrono::steady_clock::now() - began;
    for (int wait = 0; wait < 1000 && engine.packets.load() < sent; ++wait) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(engine.packets.load(), sent);
    const int steps = engine.steps.load() - stepsBefore;
    const int listings = engine.listings.load() - listingsBefore;
    // (Before, every step listed them twice: thousands in these 400 ms.)
    EXPECT_LE(listings, elapsed / SIPDispatch::kBusyInterval + 3) << steps << " steps";
}

// A registrar's answer to a keep-alive is read at once, but the engine is
// not stepped at the fast pace after it: nothing follows from it.
TEST(SIPDispatchTest, AKeepAliveAnswerOnAnIdleEngineCostsTheOneStepThatReadsIt) {
    SleepingEngine engine;
    ASSERT_TRUE(engine.ok);
    // At the idle interval: past the fast pace and its back-off.
    std::this_thread::sleep_for(SIPDispatch::kBusyHold + SIPDispatch::kIdleInterval);
    const int before = engine.steps.load();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.sendPacket("\r\n"));
    while (engine.packets.load() < 2 && std::chrono::steady_clock::now() - sent < 2s)
        std::this_thread::sleep_for(1ms);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 100ms);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(engine.packets.load(), 2);
    // The step that read it and at most one idle step.
    EXPECT_LE(engine.steps.load() - before, 2);
}

// Two pieces of work handed over back to back while the engine sleeps, the
// first slow: the second runs right after it, although both ended one sleep.
TEST(SIPDispatchTest, WorkQueuedBehindSlowWorkOnASleepingEngineRunsAtOnce) {
    SleepingEngine engine;
    ASSERT_TRUE(engine.ok);
    std::this_thread::sleep_for(SIPDispatch::kBusyHold + 300ms);
    for (int round = 0; round < 5; ++round) {
        std::promise<void> ran;
        const auto handed = std::chrono::steady_clock::now();
        SIPDispatch::async([] { std::this_thread::sleep_for(5ms); });
        SIPDispatch::async([&ran] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(2s), std::future_status::ready) << "round " << round;
        EXPECT_LT(std::chrono::steady_clock::now() - handed, 300ms) << "round " << round;
        std::this_thread::sleep_for(SIPDispatch::kBusyHold);
    }
}

}  // namespace
