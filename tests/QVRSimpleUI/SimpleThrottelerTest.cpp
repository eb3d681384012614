// The action throttler on a hand-pumped main loop and a fake clock; start
// actions run on the real global pool.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVLogging/Destination.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "SettleThrottles.h"
#include "TimerStore.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using qvrsimpleui::SimpleThrotteler;
using AT = SimpleThrotteler::ActionTime;
using Keys = SimpleThrotteler::KeyList;
using std::chrono::milliseconds;

// One recorded run: fake-clock milliseconds since begin, the label of the call it came from, and
// whether it ran on the main thread. The defaulted comparison lets whole lists be compared in
// order.
struct Fired {
    long long atMs;
    char label;
    bool onMain;
    bool operator==(const Fired&) const = default;
};

// Lets a failed comparison print runs readably, for example (500ms A main).
std::ostream& operator<<(std::ostream& out, const Fired& r) {
    return out << "(" << r.atMs << "ms " << r.label << (r.onMain ? " main)" : " pool)");
}

// Tests move time by hand but real pool threads take part in every window, so each step of the
// clock is bracketed by settle(). Leaving that out would let a timer be armed at a later time than
// the test expects.
class ThrottlerTest : public testing::Test {
protected:
    void SetUp() override {
        begin = loop->fakeClock().now();
    }
    void TearDown() override {
        // Pool and main-loop steps may still refer to this fixture's loop and members, so they are
        // finished before those are destroyed.
        settle();
    }

    long long nowMs() const {
        return std::chrono::duration_cast<milliseconds>(loop->fakeClock().now() - begin).count();
    }
    // Lets every window's start step arm its timer and every closed
    // window's removal run (both happen off the main loop).
    void settle() {
        if (!qvrsimpleuitest::settleThrottles([this] { loop->runPending(); })) FAIL() << "throttle windows did not settle";
    }
    // The first settle arms waiting timers at the current time, so that they count from there; the
    // second finishes what came due. A target that is not ahead of the clock moves nothing, as
    // time cannot go back.
    void advanceTo(long long ms) {
        settle();
        if (ms > nowMs()) loop->advance(milliseconds(ms - nowMs()));
        settle();
    }
    // Waits (real time) until every window's removal has run on the pool.
    static bool allClosed() {
        // Gives up after 2000 naps of one millisecond, about two seconds. It does not pump the
        // main loop, so work that is due there has to be run beforehand.
        for (int i = 0; i < 2000; ++i) {
            if (qvrsimpleui::detail::TimerStore::shared().openCount() == 0) return true;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return false;
    }
    // The returned action may run on a pool thread or on the main thread, hence the lock. It
    // captures this, so it must not outlive the fixture.
    SimpleThrotteler::Action record(char label) {
        return [this, label] {
            std::lock_guard<std::mutex> lock(mutex);
            runs.push_back({nowMs(), label, platform::MainQueue::isMainThread()});
        };
    }
    // Empties the list as it reads it, so each check sees just the runs since the previous one.
    std::vector<Fired> takeRuns() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(runs, {});
    }

    testsupport::TestMainQueue mainQueue;
    // Initialised from mainQueue, so it has to be declared after it.
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    platform::Clock::time_point begin;
    std::mutex mutex;
    std::vector<Fired> runs;
};

// One throttle call at a time relative to the start of its case. The interval comes last so that
// most rows can leave it at half a second.
struct Call {
    long long atMs;
    Keys keys;
    std::vector<AT> actionTime;
    char label;
    double seconds = 0.5;
};

struct Case {
    const char* name;
    std::vector<Call> calls;
    long long runUntilMs;
    std::vector<Fired> expected;
};

// The expected times follow from when a window opens. In the start-only case A opens one from 0 to
// 500 ms, B at 300 is dropped, and C at 600 finds the key free and runs at once. Had B extended
// the window to 800, C would have been dropped as well. The empty action list works alike: its
// window still blocks the call at 200 but is over by 700.
TEST_F(ThrottlerTest, CaseTable) {
    const Keys a{"a"}, b{"b"}, ab{"a", "b"}, ba{"b", "a"};
    const Case cases[] = {
        {"second call inside the window is dropped; end runs on main",
         {{0, a, {AT::atEnd}, 'A'}, {100, a, {AT::atEnd}, 'B'}}, 1000, {{500, 'A', true}}},
        {"start and end of one call: pool at once, main after the interval",
         {{0, a, {AT::atStart, AT::atEnd}, 'A'}}, 1000, {{0, 'A', false}, {500, 'A', true}}},
        {"start-only call during an open window runs nothing and does not extend it",
         {{0, a, {AT::atEnd}, 'A'}, {300, a, {AT::atStart}, 'B'}, {600, a, {AT::atStart}, 'C'}}, 1200,
         {{500, 'A', true}, {600, 'C', false}}},
        {"(a, b) and (b, a) are different keys",
         {{0, ab, {AT::atStart}, 'A'}, {0, ba, {AT::atStart}, 'B'}, {100, ab, {AT::atStart}, 'C'}}, 1000,
         {{0, 'A', false}, {0, 'B', false}}},
        {"other key lists never interfere",
         {{0, a, {AT::atEnd}, 'A'}, {100, b, {AT::atEnd}, 'B', 1.0}}, 2000,
         {{500, 'A', true}, {1100, 'B', true}}},
        {"empty action-time list runs nothing but drops calls for the interval",
         {{0, a, {}, 'A'}, {200, a, {AT::atStart, AT::atEnd}, 'B'}, {700, a, {AT::atStart}, 'C'}}, 2000,
         {{700, 'C', false}}},
        {"repeated action times run once each",
         {{0, a, {AT::atEnd, AT::atEnd, AT::atStart}, 'A'}}, 1000, {{0, 'A', false}, {500, 'A', true}}},
        {"a zero interval closes at the next turn of the main loop",
         {{0, a, {AT::atEnd}, 'A', 0.0}, {10, a, {AT::atEnd}, 'B', 0.0}}, 100, {{0, 'A', true}, {10, 'B', true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Call& call : c.calls) {
            advanceTo(call.atMs);
            SimpleThrotteler::throttle(call.keys, call.seconds, call.actionTime, record(call.label));
            // Lets a start action run before the clock moves on, so that it is recorded at the
            // time of its call.
            settle();
        }
        advanceTo(c.runUntilMs);
        settle();
        EXPECT_EQ(takeRuns(), c.expected);
        // The cases reuse the same keys, so a window left open here would swallow the first call
        // of the next case.
        ASSERT_TRUE(allClosed());
        // The fake clock runs on across cases; moving the origin makes each case start at 0 ms.
        begin = loop->fakeClock().now();
    }
}

// The single key "a" and the list {"a"} name the same window. B is therefore dropped whole, its
// start action included, and the one run is A's at 500 ms.
TEST_F(ThrottlerTest, SingleKeyAndOneElementListShareAWindow) {
    SimpleThrotteler::throttle("a", 0.5, {AT::atEnd}, record('A'));
    settle();
    SimpleThrotteler::throttle(Keys{"a"}, 0.5, {AT::atStart, AT::atEnd}, record('B'));
    advanceTo(1000);
    EXPECT_EQ(takeRuns(), (std::vector<Fired>{{500, 'A', true}}));
    ASSERT_TRUE(allClosed());
}

TEST_F(ThrottlerTest, LongStartActionDelaysTheEnd) {
    // The start action takes 300 ms of the clock: the window is counted from
    // its return.
    std::atomic<bool> started{false}, release{false};
    SimpleThrotteler::throttle("slow", 0.5, {AT::atStart, AT::atEnd}, [&, fire = record('S')] {
        // Holds up just the first run, the start action on the pool. The later end run finds
        // started already set and goes straight on to record itself.
        if (!started.exchange(true)) {
            while (!release.load()) std::this_thread::yield();
        }
        fire();
    });
    while (!started.load()) std::this_thread::yield();
    // Moves the clock while the action is still held, so it records 300 ms. The half second then
    // counts from there and the end is due at 800, which is why nothing further may appear at 700.
    loop->advance(milliseconds(300));
    release = true;
    advanceTo(700);
    EXPECT_EQ(takeRuns(), (std::vector<Fired>{{300, 'S', false}}));
    advanceTo(800);
    EXPECT_EQ(takeRuns(), (std::vector<Fired>{{800, 'S', true}}));
    ASSERT_TRUE(allClosed());
}

TEST_F(ThrottlerTest, CallDuringEndActionIsDroppedAndCallAfterRemovalOpensANewWindow) {
    // The end action runs while its key is still taken, so the nested call for B is dropped. C
    // comes after the removal and opens a new window at 600 ms.
    SimpleThrotteler::throttle("again", 0.5, {AT::atEnd}, [this] {
        record('A')();
        SimpleThrotteler::throttle("again", 0.5, {AT::atStart}, record('B'));
    });
    advanceTo(600);
    ASSERT_TRUE(allClosed());
    SimpleThrotteler::throttle("again", 0.5, {AT::atStart}, record('C'));
    settle();
    EXPECT_EQ(takeRuns(), (std::vector<Fired>{{500, 'A', true}, {600, 'C', false}}));
    advanceTo(1200);
    ASSERT_TRUE(allClosed());
}

// A main loop taken down while a window waits on it (a run of the program
// ended, or a test's loop) takes the window's end with it: the key list is
// free for the next loop's calls, not held for the rest of the process.
TEST_F(ThrottlerTest, AWindowWhoseMainLoopIsGoneFreesItsKeysForTheNextLoop) {
    {
        // This loop is pumped but its clock is not advanced, so A's end is still waiting when the
        // scope closes and takes the loop away.
        auto gone = std::make_shared<platform::ManualRunLoop>();
        testsupport::TestMainQueue other(gone);
        SimpleThrotteler::throttle("loop-gone", 0.5, {AT::atEnd}, record('A'));
        ASSERT_TRUE(qvrsimpleuitest::settleThrottles([&] { gone->runPending(); }));
        SimpleThrotteler::throttle("loop-gone", 0.5, {AT::atEnd}, record('X'));  // its loop lives: dropped
    }
    // Makes the fixture's loop the main one again, so that B's timer runs on the clock the test
    // advances.
    platform::MainQueue::install(loop);
    SimpleThrotteler::throttle("loop-gone", 0.5, {AT::atEnd}, record('B'));
    advanceTo(600);
    // A is absent because its end was lost with its loop, and X because it was dropped. B runs
    // half a second after its own call.
    EXPECT_EQ(takeRuns(), (std::vector<Fired>{{500, 'B', true}}));
    ASSERT_TRUE(allClosed());
}

// Collects the throttler's lines from the shared logger. The level is set to verbose so that
// low-level lines come through, and the lock covers lines logged from pool and main threads.
class LineCapture final : public qvlogging::Destination {
public:
    LineCapture() : Destination("throttle-capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The logger is shared by the whole process, so other messages are left out.
        if (details.message.find("Action for") != std::string::npos) lines_.push_back(details.message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(ThrottlerTest, StartAndEndLinesGoToTheProjectLogger) {
    auto capture = std::make_shared<LineCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);
    SimpleThrotteler::throttle(Keys{"contact", "ann@chat.test"}, 0.5, {AT::atStart, AT::atEnd}, [] {});
    advanceTo(600);
    // The provider outlives the test, so the capture is taken out again before its lines are read.
    qvlogging::LoggerProvider::shared()->remove(capture);
    EXPECT_EQ(capture->lines(),
              (std::vector<std::string>{
                  "[QVRSimpleUI/SimpleThrotteler] Start Action for [\"contact\", \"ann@chat.test\"]",
                  "[QVRSimpleUI/SimpleThrotteler] End Action for [\"contact\", \"ann@chat.test\"]"}));
    ASSERT_TRUE(allClosed());
}

// Eight threads make the first call for a key at nearly the same moment, and one start action may
// run. A gap between checking for a window and opening it would show as a count above one; twenty
// rounds give it more chances to appear.
TEST_F(ThrottlerTest, RacingFirstCallsOpenOneWindow) {
    for (int round = 0; round < 20; ++round) {
        // A key of its own for each round, so no window from an earlier round can affect the
        // count.
        const std::string key = "race-" + std::to_string(round);
        std::atomic<int> starts{0};
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                SimpleThrotteler::throttle(key, 0.1, {AT::atStart}, [&] { ++starts; });
            });
        }
        // The threads spin until this is set, which brings their calls close together instead of
        // spreading them over thread creation.
        go = true;
        for (auto& t : threads) t.join();
        settle();
        // The interval is 100 ms, so 200 closes the window. The actions refer to this round's
        // counter, so the window has to be gone before the round ends.
        advanceTo(nowMs() + 200);
        ASSERT_TRUE(allClosed());
        EXPECT_EQ(starts.load(), 1) << key;
    }
}

}  // namespace
