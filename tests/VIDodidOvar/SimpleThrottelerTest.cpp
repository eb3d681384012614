/*
 * Drives the throttler with calls at chosen moments of fake time and records which actions run and
 * when. Actions are queued on the main loop, so nothing is recorded until a test pumps or advances
 * it. The throttler's state is per key, so a test that reuses a key has to let the running
 * interval end first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MainLoopFixture.h"
#include "VIDodidOvar/SimpleThrotteler.h"

namespace vidodidovar {
namespace {

using AT = SimpleThrotteler::ActionTime;
using ThrottlerTest = testing::MainLoopTest;

// Every case uses its own key list: the throttler's stores live for the
// process.
std::string freshKey() {
    static int n = 0;
    return "throttle-test-" + std::to_string(++n);
}

// One throttle call. The time counts from the start of its case, not of the test, and the interval
// is in seconds.
struct Call {
    long long atMs;
    std::vector<AT> actionTime;
    char label;
    double interval = 1.0;
};

struct Case {
    const char* name;
    std::vector<Call> calls;
    std::vector<std::pair<long long, char>> expected;  // (ms, label) of each run
};

TEST_F(ThrottlerTest, CaseTable) {
    // In "start only" A opens an interval from 0 to 1000 ms, so B at 500 is dropped and C at 1500
    // opens a new one. In "newest end action wins" B replaces A's action but not its deadline, so
    // B runs at 1000 and not at 1500.
    const Case cases[] = {
        {"start only", {{0, {AT::atStart}, 'A'}, {500, {AT::atStart}, 'B'}, {1500, {AT::atStart}, 'C'}},
         {{0, 'A'}, {1500, 'C'}}},
        {"end only", {{0, {AT::atEnd}, 'A'}}, {{1000, 'A'}}},
        {"newest end action wins", {{0, {AT::atEnd}, 'A'}, {500, {AT::atEnd}, 'B'}}, {{1000, 'B'}}},
        {"starter without end discards later end", {{0, {AT::atStart}, 'A'}, {500, {AT::atEnd}, 'B'}}, {{0, 'A'}}},
        {"start during live end interval is dropped", {{0, {AT::atEnd}, 'A'}, {500, {AT::atStart}, 'B'}},
         {{1000, 'A'}}},
        {"both", {{0, {AT::atStart, AT::atEnd}, 'A'}}, {{0, 'A'}, {1000, 'A'}}},
        {"both, end replaced", {{0, {AT::atEnd, AT::atStart, AT::atStart}, 'A'}, {300, {AT::atEnd}, 'B'}},
         {{0, 'A'}, {1000, 'B'}}},
        {"empty list blocks the interval", {{0, {}, 'A'}, {500, {AT::atStart, AT::atEnd}, 'B'}, {1200, {AT::atStart}, 'C'}},
         {{1200, 'C'}}},
        {"later interval ignored", {{0, {AT::atEnd}, 'A', 1.0}, {200, {AT::atEnd}, 'B', 5.0}}, {{1000, 'B'}}},
    };
    for (const Case& c : cases) {
        const std::string key = freshKey();
        std::vector<std::pair<long long, char>> runs;
        const long long begin = elapsedMs();
        for (const Call& call : c.calls) {
            // Advances by the difference to the call's moment: in a case that began at 6000 ms, a
            // call at 500 made when the clock shows 6000 moves it by 500.
            advanceMs(begin + call.atMs - elapsedMs());
            SimpleThrotteler::throttle(key, call.interval, call.actionTime,
                                       [&, label = call.label] { runs.emplace_back(elapsedMs() - begin, label); });
            // Start actions are only queued by the call; pumping before the clock moves again
            // records them at the call's own time.
            loop_->runPending();
        }
        // Runs the clock to 6000 ms after the case began, past even the 5 second interval in the
        // table. Pending end actions thus run while runs and begin, which they hold by reference,
        // still exist.
        advanceMs(begin + 6000 - elapsedMs());
        EXPECT_EQ(runs, c.expected) << c.name;
    }
}

TEST_F(ThrottlerTest, ActionsRunOnTheMainQueueNeverInline) {
    const std::string key = freshKey();
    int runs = 0;
    bool onMain = false;
    SimpleThrotteler::throttle(key, 1.0, {AT::atStart}, [&] {
        ++runs;
        onMain = platform::MainQueue::isMainThread();
    });
    EXPECT_EQ(runs, 0);  // called on the main thread, still queued
    loop_->runPending();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onMain);
    // Ends the first interval; otherwise the start action from the thread below would be dropped
    // for this key.
    advanceMs(1000);

    std::atomic<bool> submitted{false};
    onMain = false;
    std::thread caller([&] {
        SimpleThrotteler::throttle(key, 1.0, {AT::atStart}, [&] { onMain = platform::MainQueue::isMainThread(); });
        submitted = true;
    });
    caller.join();
    // Only pumping the loop here runs the action, so it executes on this thread although another
    // one submitted it.
    ASSERT_TRUE(loop_->runUntil([&] { return onMain; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(ThrottlerTest, KeyListsCompareByPosition) {
    const std::string x = freshKey();
    std::vector<std::string> ran;
    auto record = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    SimpleThrotteler::throttle(x, 1.0, {AT::atStart}, record("x"));
    // A plain key and a list holding just that key are the same entry, so this call falls into the
    // interval opened above and is dropped. Lists with the same parts in another order are
    // separate entries.
    SimpleThrotteler::throttle(SimpleThrotteler::KeyList{x}, 1.0, {AT::atStart}, record("[x]"));
    SimpleThrotteler::throttle(SimpleThrotteler::KeyList{x, "b"}, 1.0, {AT::atStart}, record("[x,b]"));
    SimpleThrotteler::throttle(SimpleThrotteler::KeyList{"b", x}, 1.0, {AT::atStart}, record("[b,x]"));
    loop_->runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"x", "[x,b]", "[b,x]"}));
    advanceMs(1000);
}

}  // namespace
}  // namespace vidodidovar
