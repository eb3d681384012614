/*
 * Checks that posted work runs later, in order and on the application's thread, that delayed work
 * follows an injected clock, and that the loop can serve as the process main queue. Work waits
 * until a test pumps Qt's events, so a typical test posts, pumps until a condition holds, then
 * asserts. The tests share one application object, made by the first SetUp.
 */
#include "uikit/QtMainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FakeClock.h"
#include "platform/MainQueue.h"

namespace {

// QCoreApplication keeps references to argc and argv, so they must live as long as it does; hence
// the statics.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "uikit_mainloop_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs Qt's event loop until `done` holds or two seconds of real time pass.
bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is processed, so one that already holds returns
    // true without pumping.
    while (!done()) {
        if (timer.elapsed() > 2000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtMainLoopTest : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

TEST_F(QtMainLoopTest, PostNeverRunsInlineAndKeepsOrder) {
    uikit::QtMainLoop loop;
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) loop.post([&seen, i] { seen.push_back(i); });
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(QtMainLoopTest, WorkFromAnotherThreadRunsOnTheApplicationThread) {
    uikit::QtMainLoop loop;
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread sender([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.post([&] {
            onMain = loop.isMainThread() && QThread::currentThread() == app().thread();
            ran = true;
        });
    });
    // Joined before pumping, so the post is complete while its work still waits for this thread.
    sender.join();
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST_F(QtMainLoopTest, DelayedWorkWaitsForTheClockDeadline) {
    auto clock = std::make_shared<platform::FakeClock>();
    uikit::QtMainLoop loop(clock);
    std::vector<std::string> seen;
    // The later deadline is posted first, so the order seen must come from the deadlines and not
    // from the order of posting.
    loop.postAt(clock->now() + std::chrono::seconds(2), [&] { seen.push_back("late"); });
    loop.postAt(clock->now() + std::chrono::seconds(1), [&] { seen.push_back("early"); });
    loop.post([&] { seen.push_back("now"); });
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
    // One more pass lets work that came too early show itself before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"now"}));

    // 1.5 s lies between the deadlines at 1 s and 2 s; the next advance reaches 2.5 s and passes
    // both.
    clock->advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.back(), "early");

    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.back(), "late");
}

TEST_F(QtMainLoopTest, TimerFiringAfterTheLoopIsGoneDropsItsWork) {
    auto clock = std::make_shared<platform::FakeClock>();
    bool ran = false;
    {
        uikit::QtMainLoop loop(clock);
        // The flag is declared outside the block, so it outlives the loop that holds this work.
        loop.postAt(clock->now() + std::chrono::seconds(1), [&] { ran = true; });
    }
    clock->advance(std::chrono::seconds(2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(QtMainLoopTest, ServesAsTheProcessMainQueue) {
    auto loop = std::make_shared<uikit::QtMainLoop>();
    platform::MainQueue::install(loop);
    std::atomic<bool> ran{false};
    std::thread([&] { platform::MainQueue::async([&] { ran = platform::MainQueue::isMainThread(); }); }).join();
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    platform::MainQueue::uninstall();
}

}  // namespace
