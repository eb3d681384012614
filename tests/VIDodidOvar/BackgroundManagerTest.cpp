/*
 * Runs the background task manager against a fake application and compares its log lines and
 * system calls with exact expected text. Log lines, begin and end calls and the hook all go into
 * one list, so a test can check their order across sources. Most tests set up a state, empty that
 * list, perform one step and read what it added. Time is moved forward by the test, and work
 * queued for the main thread runs when the loop is told to run it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BackgroundManager/BackgroundManager.h"
#include "MainLoopFixture.h"

namespace backgroundmanager {
namespace {

using vidodidovar::LogLevel;
using vidodidovar::LogRecord;

// Records what the manager asks of the application, in one event list shared
// with the log so that the order of hook, log lines and ends shows.
struct FakeApplication : BackgroundApplication {
    // Has to be set before the manager begins or ends a task, since calling an empty std::function
    // throws.
    std::function<void(std::string)> record;
    // The largest double stands for no limit, which is why so many expected lines contain
    // 1.7976931348623157e+308.
    double remaining = std::numeric_limits<double>::max();
    bool background = false;
    bool refuse = false;
    // Raised before it is returned, so the first task is #101. A refused request does not use up a
    // number.
    BackgroundTaskIdentifier next = 100;
    // Kept so that a test can call one itself and play the part of the system running out of time.
    std::vector<std::function<void()>> expiries;

    BackgroundTaskIdentifier beginBackgroundTask(const std::string& name, std::function<void()> expiry) override {
        record("begin " + name);
        expiries.push_back(std::move(expiry));
        return refuse ? kBackgroundTaskInvalid : ++next;
    }
    void endBackgroundTask(BackgroundTaskIdentifier task) override {
        record("end #" + std::to_string(task));
    }
    double backgroundTimeRemaining() const override { return remaining; }
    bool isInBackground() const override { return background; }
};

// Only counts its calls, and the count is not reset between the rounds of a test.
struct RecordingDelegate : BackgroundManagerDelegate {
    int calls = 0;
    void backgroundManagerDidDetectCriticalBackgroundTime(BackgroundManager&) override { ++calls; }
};

const char* levelName(LogLevel l) {
    switch (l) {
        case LogLevel::info: return "I ";
        case LogLevel::warning: return "W ";
        case LogLevel::error: return "E ";
        // A level that the manager is not expected to use still gets a visible mark, so it fails a
        // text comparison.
        default: return "? ";
    }
}

class BackgroundManagerTest : public vidodidovar::testing::MainLoopTest {
protected:
    void SetUp() override {
        // The base class goes first, because it prepares the main loop that the manager's queued
        // work and timers need.
        MainLoopTest::SetUp();
        app_ = std::make_shared<FakeApplication>();
        app_->record = [this](std::string e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(e));
        };
        // Some lines are written on the calling thread before the hop to main.
        manager_ = std::make_unique<BackgroundManager>(app_, [this](const LogRecord& r) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(levelName(r.level) + r.message);
            // Function labels are kept apart from the messages, so that the expected lines stay
            // free of them.
            functions_.insert(std::string(r.function));
        });
        // Goes through the same recorder as the system calls, so its place before or after an end
        // is visible.
        manager_->onBackgroundTimeEnding = [this] { app_->record("hook"); };
    }

    // Events recorded from now on.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Hands over the gathered events and leaves an empty list, so no event is returned twice.
        // Calling it and dropping the result clears the lines of the set-up.
        return std::exchange(events_, {});
    }

    // Members are destroyed in reverse order, so the manager goes first, while the lock and the
    // lists its log writes to still exist.
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::set<std::string> functions_;
    std::shared_ptr<FakeApplication> app_;
    std::unique_ptr<BackgroundManager> manager_;
};

TEST(FormatTimeRemaining, ShortestTextWithFractionOrExponent) {
    // A whole number still gets a fraction, so 30 becomes "30.0", while 1e16 is written with an
    // exponent and needs none. Fractions use the fewest digits that fit, as in "0.1".
    EXPECT_EQ(formatTimeRemaining(30), "30.0");
    EXPECT_EQ(formatTimeRemaining(600.5), "600.5");
    EXPECT_EQ(formatTimeRemaining(0.1), "0.1");
    EXPECT_EQ(formatTimeRemaining(1e16), "1e+16");
    EXPECT_EQ(formatTimeRemaining(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
}

TEST_F(BackgroundManagerTest, StartOnMainLogsTheWholeSequence) {
    // A start first goes through the end step for the same identifier, to close an older task of
    // that name. Nothing is open here, so that step only logs that it found none, and the system
    // task begins after it.
    const std::string id = manager_->startBackgronudTask("Job");
    EXPECT_EQ(id, "Job");
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "W Begin Backgroundtask Job",
                          "W TimeRemaining 1.7976931348623157e+308",
                          "W Job is not listened in identifiers. Will not End.",
                          "W BackgroundTimeRemaining 1.7976931348623157e+308",
                          "W Currently Open []",
                          "W Currently Open Identifiers: 0 bgIdentifiers: 0",
                          "begin Job",
                          "I Did Start Background Task Job. Background Time Remaining: 1.7976931348623157e+308",
                          "W Currently Open after starting [\"Job\"]",
                      }));
    // The follow-up report comes exactly one second after the start: nothing at 999 ms, one line
    // at 1000 ms.
    advanceMs(999);
    EXPECT_TRUE(take().empty());
    advanceMs(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"I Time Remaining: 1.7976931348623157e+308"}));
    EXPECT_TRUE(functions_.count("startBackgroundMainTask(customIdentifier:)"));
    // This label appears although the test never ends a task, because the start uses the end step.
    EXPECT_TRUE(functions_.count("endBackgroundTask(customIdentifier:force:startingNewTask:)"));
}

TEST_F(BackgroundManagerTest, StartWithoutIdentifierGivesFreshUuids) {
    const std::string a = manager_->startBackgronudTask();
    const std::string b = manager_->startBackgronudTask();
    EXPECT_NE(a, b);
    for (const std::string& id : {a, b}) {
        // The usual UUID layout: 36 characters with hyphens at 8, 13, 18 and 23. No lower-case hex
        // letter may occur, so the text is upper case.
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    }
    EXPECT_EQ(manager_->openIdentifiers().size(), 2u);
}

// A flood of tasks (one per incoming call) names the first ten in its
// lines and counts the rest, so that a line stays short however many are open.
TEST_F(BackgroundManagerTest, TheOpenTasksLinesNameTheFirstTenAndCountTheRest) {
    // Numbers from 1000 to 1499 all have four digits, so sorting them as text gives the same order
    // as counting, and the first ten names are predictable.
    for (int i = 0; i < 500; ++i) manager_->startBackgronudTask("SIPUA_CALL_" + std::to_string(1000 + i));
    auto lines = take();
    ASSERT_FALSE(lines.empty());
    // This is the line of the last start, with all 500 open: ten are named and 490 counted.
    EXPECT_EQ(lines.back(),
              "W Currently Open after starting [\"SIPUA_CALL_1000\", \"SIPUA_CALL_1001\", \"SIPUA_CALL_1002\", "
              "\"SIPUA_CALL_1003\", \"SIPUA_CALL_1004\", \"SIPUA_CALL_1005\", \"SIPUA_CALL_1006\", "
              "\"SIPUA_CALL_1007\", \"SIPUA_CALL_1008\", \"SIPUA_CALL_1009\", ... 490 more]");
    for (const auto& line : lines) EXPECT_LT(line.size(), 300u) << line.substr(0, 80);
    // Ending the first leaves 499. The named range moves up to 1001 to 1010, and 489 remain to be
    // counted.
    manager_->endBackgroundTask("SIPUA_CALL_1000");
    lines = take();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "W Currently Open [\"SIPUA_CALL_1001\", \"SIPUA_CALL_1002\", \"SIPUA_CALL_1003\", "
                        "\"SIPUA_CALL_1004\", \"SIPUA_CALL_1005\", \"SIPUA_CALL_1006\", \"SIPUA_CALL_1007\", "
                        "\"SIPUA_CALL_1008\", \"SIPUA_CALL_1009\", \"SIPUA_CALL_1010\", ... 489 more]"),
              lines.end());
}

TEST_F(BackgroundManagerTest, RestartClosesTheOldTaskWithoutTheLastTaskStep) {
    manager_->startBackgronudTask("Job");
    // In the background with 30 seconds left, an ordinary end of the only task would call the
    // hook. A restart under the same conditions must not, since a new task follows at once.
    app_->background = true;
    app_->remaining = 30;
    take();
    manager_->startBackgronudTask("Job");
    auto ev = take();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "W end Backgroundtask Job"), ev.end());
    EXPECT_NE(std::find(ev.begin(), ev.end(), "end #101"), ev.end());
    EXPECT_EQ(std::find(ev.begin(), ev.end(), "E No more backgronud tasks."), ev.end());
    EXPECT_EQ(std::find(ev.begin(), ev.end(), "hook"), ev.end());
    // The name now belongs to the second system task, while #101 was ended above.
    EXPECT_EQ(manager_->identifiers().at("Job"), 102);
}

// The last task closes in the background with R seconds left.
TEST_F(BackgroundManagerTest, LastTaskThresholds) {
    struct Case {
        double remaining;
        bool hook;
        // The limit for the hook is 600 seconds, inclusive: 600 calls it and 600.5 does not. At
        // 1200 the remaining time counts as out of range, and the delegate is told instead.
        bool critical;
    } cases[] = {{30, true, false}, {60, true, false}, {600, true, false}, {600.5, false, false}, {1200, false, true}};
    // This local pointer keeps the delegate alive for all rounds.
    auto delegate = std::make_shared<RecordingDelegate>();
    manager_->delegate = delegate;
    for (const Case& c : cases) {
        // Each round starts its task in the foreground and switches afterwards, so the lines
        // compared below come from the end alone.
        app_->background = false;
        manager_->startBackgronudTask("Job");
        app_->background = true;
        app_->remaining = c.remaining;
        take();
        manager_->endBackgroundTask("Job");
        const std::string r = formatTimeRemaining(c.remaining);
        // Built in the order in which the manager acts, because the whole list is compared and not
        // just its contents.
        std::vector<std::string> expected;
        if (c.critical) {
            expected.push_back("W BackgroundTimeRemaining " + r);
            expected.push_back(
                "W Did Detect Critical Backgound Time error. Application is in Background but Remaining time is not "
                "in expected range");
        }
        // The answer about 60 seconds is only printed and decides nothing: 60 prints false and 600
        // prints true, yet both call the hook.
        expected.push_back("E No more backgronud tasks. will now end background time. Remaining: " + r +
                           " more than 60 seconds? " + (c.remaining > 60 ? "true" : "false"));
        expected.push_back("E No more backgronud tasks.");
        if (c.hook) {
            expected.push_back("I Just " + r + " seconds open. Will now call onBackgroundTimeEnding");
            expected.push_back("hook");  // before the system task ends
        } else {
            expected.push_back("I There is more than 600 seconds background time left: " + r +
                               ". Will not BackgroundTIme Ending.");
        }
        expected.push_back("W end Backgroundtask Job");
        // The fake's counter still holds the number it handed out last, which is this round's
        // task: 101 in the first round, 105 in the fifth.
        expected.push_back("end #" + std::to_string(app_->next));
        expected.push_back("W BackgroundTimeRemaining " + r);
        expected.push_back("W Currently Open []");
        EXPECT_EQ(take(), expected) << c.remaining;
        // The count carries over from round to round, so this works because the single critical
        // case comes last. Another one would need a running total.
        EXPECT_EQ(delegate->calls, c.critical ? 1 : 0);
    }
}

TEST_F(BackgroundManagerTest, OnlyTheLastOfSeveralTasksCallsTheHook) {
    manager_->startBackgronudTask("A");
    manager_->startBackgronudTask("B");
    app_->background = true;
    app_->remaining = 30;
    take();
    manager_->endBackgroundTask("A");
    auto first = take();
    // B is still open, so ending A must not announce that the background time is ending.
    EXPECT_EQ(std::count(first.begin(), first.end(), "hook"), 0);
    manager_->endBackgroundTask("B");
    auto second = take();
    EXPECT_EQ(std::count(second.begin(), second.end(), "hook"), 1);
}

TEST_F(BackgroundManagerTest, ForegroundEndSkipsTheLastTaskStep) {
    manager_->startBackgronudTask("A");
    take();
    manager_->endBackgroundTask("A");
    // The application is in the foreground, so the lines about the last task and the hook are
    // absent even though no task remains.
    EXPECT_EQ(take(), (std::vector<std::string>{"W end Backgroundtask A", "end #101",
                                                "W BackgroundTimeRemaining 1.7976931348623157e+308",
                                                "W Currently Open []"}));
}

TEST_F(BackgroundManagerTest, RefusedTaskStaysListedAsInvalid) {
    app_->refuse = true;
    manager_->startBackgronudTask("A");
    auto ev = take();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "W Error in Starting Bacgkround task."), ev.end());
    // The system gave no valid task, so there is nothing to end: the manager treats the name as
    // not open and makes no end call for it.
    manager_->endBackgroundTask("A");
    ev = take();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "W A is not listened in identifiers. Will not End."), ev.end());
    // The two views differ on purpose here: the open list leaves the refused task out, while the
    // full map keeps its name with the invalid number.
    EXPECT_TRUE(manager_->openIdentifiers().empty());
    EXPECT_EQ(manager_->identifiers().at("A"), kBackgroundTaskInvalid);
}

TEST_F(BackgroundManagerTest, ExpiryEndsTheTask) {
    manager_->startBackgronudTask("A");
    take();
    // Calls the stored expiry by hand, as the system would. The manager has to log the reason
    // first and then end the task itself, so nothing stays open.
    app_->expiries.back()();
    auto ev = take();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front(),
              "W Completion of Background Task. Try to end background task No More time From System A");
    EXPECT_TRUE(manager_->openIdentifiers().empty());
}

TEST_F(BackgroundManagerTest, DefaultAppTimedEndAfterManualEnd) {
    manager_->startDefaultAppCompletionBackgroundTask();
    EXPECT_EQ(take().front(), "I Start Default App Task ... ---");
    // The task is ended by hand after 10 seconds, which does not cancel its timed end.
    advanceMs(10000);
    manager_->endDefaultAppCompletionBackroundTask();
    take();
    // Ten plus fifteen seconds reach the timed end at 25. It still runs, finds the task already
    // gone and only logs that.
    advanceMs(15000);
    EXPECT_EQ(take(), (std::vector<std::string>{"I End Default APp task ... ___",
                                                "W DefaultApp is not listened in identifiers. Will not End.",
                                                "W BackgroundTimeRemaining 1.7976931348623157e+308",
                                                "W Currently Open []"}));
}

TEST_F(BackgroundManagerTest, DefaultAppStartedTwiceEndsTheSecondEarly) {
    manager_->startDefaultAppCompletionBackgroundTask();
    advanceMs(20000);
    manager_->startDefaultAppCompletionBackgroundTask();
    take();
    // The timer of the first start ends whatever task has that name, so the second task closes
    // only 5 seconds after it began.
    advanceMs(5000);  // 25 s after the first start
    auto ev = take();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "W end Backgroundtask DefaultApp"), ev.end());
    EXPECT_TRUE(manager_->openIdentifiers().empty());
    // This reaches 45 seconds, 25 after the second start. That start's own timer fires too and
    // finds nothing left to end.
    advanceMs(20000);
    ev = take();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "W DefaultApp is not listened in identifiers. Will not End."), ev.end());
}

TEST_F(BackgroundManagerTest, AppStartEndsItselfAfter27Seconds) {
    manager_->startAppStartCompletionBackgroundTask();
    manager_->startFetchCompletionBackgroundTask();
    // One millisecond before the limit the task is still open, and the next millisecond closes it.
    // The fetch task, started at the same moment, stays open until it is ended by hand.
    advanceMs(26999);
    EXPECT_EQ(manager_->openIdentifiers().count("AppStart"), 1u);
    advanceMs(1);
    EXPECT_EQ(manager_->openIdentifiers(), (std::set<std::string>{"FetchCompletion"}));
    manager_->endFetchCompletionBackroundTask();
    EXPECT_TRUE(manager_->openIdentifiers().empty());
}

TEST_F(BackgroundManagerTest, OffMainStartThenEndKeepOrder) {
    std::atomic<bool> returnedBeforeOpen{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        manager_->startBackgronudTask("W");
        returnedBeforeOpen = true;  // the main queue has not run yet
        manager_->endBackgroundTask("W");  // queued on the main queue, after the start
        // runUntil wakes for queued work only, so say it through the queue
        platform::MainQueue::async([&] { finished = true; });
    });
    // The flag is queued behind the start and the end, so once it is true both have already run on
    // the main queue. Only then are the events read.
    ASSERT_TRUE(loop_->runUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(returnedBeforeOpen);
    auto ev = take();
    // Gives the position of a line in the list, or the end if it is absent, so two results can be
    // compared for order.
    auto at = [&](const std::string& line) { return std::find(ev.begin(), ev.end(), line); };
    EXPECT_NE(at("W BackgroundManager try ending Background task in Backgroun thread. Will go to Main Thread"),
              ev.end());
    ASSERT_NE(at("begin W"), ev.end());
    EXPECT_LT(at("begin W"), at("W end Backgroundtask W"));  // start ran first on the main queue
    EXPECT_TRUE(manager_->openIdentifiers().empty());
}

TEST_F(BackgroundManagerTest, RemainingTimeReportHopsToMain) {
    // The thread is joined before the list is read, so its call has certainly returned. The list
    // is still empty, which shows that the report itself waits for the main loop.
    std::thread([&] { manager_->logBackgroundTimeRemaining(); }).join();
    EXPECT_TRUE(take().empty());
    loop_->runPending();
    EXPECT_EQ(take(), (std::vector<std::string>{"E remaining Time: 1.7976931348623157e+308"}));
}

}  // namespace
}  // namespace backgroundmanager
