/*
 * Limits how often an action runs for a list of keys. The first call opens an interval and may run
 * its action at once; calls during the interval can only replace the action kept for its end. Two
 * process-wide stores hold the open intervals and the end actions, and all steps that touch them
 * run on the main queue.
 */
#include "VIDodidOvar/SimpleThrotteler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "platform/MainQueue.h"
#include "VIDodidOvar/PublishingSynchronizedDictionary.h"

namespace vidodidovar {
namespace {

using ActionTime = SimpleThrotteler::ActionTime;
using KeyList = SimpleThrotteler::KeyList;

struct KeyListHash {
    std::size_t operator()(const KeyList& keys) const {
        std::size_t h = keys.size();
        // Multiplying before mixing in the next key makes the order count, matching the comparison
        // of lists, where {a, b} and {b, a} differ.
        for (const auto& k : keys) h = h * 1000003u ^ std::hash<std::string>{}(k);
        return h;
    }
};

// The running interval of a key list; it remembers what the starting call
// asked for.
struct ThrottleTimer {
    std::vector<ActionTime> actionTime;
};

using TimerStore = PublishingSynchronizedDictionary<KeyList, std::shared_ptr<ThrottleTimer>, KeyListHash>;
using EndActionStore = PublishingSynchronizedDictionary<KeyList, SimpleThrotteler::Action, KeyListHash>;

TimerStore& throttleTimers() {
    static TimerStore store;
    return store;
}

EndActionStore& throttleEndActions() {
    static EndActionStore store;
    return store;
}

bool contains(const std::vector<ActionTime>& list, ActionTime t) {
    return std::find(list.begin(), list.end(), t) != list.end();
}

platform::Clock::duration intervalOf(double seconds) {
    if (!(seconds > 0)) return platform::Clock::duration::zero();  // also NaN
    // The cap keeps the conversion to the clock's integer ticks from overflowing.
    seconds = std::min(seconds, 1e9);
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
}

// Runs on the main queue when the interval of `keys` ends.
void timerStep(const KeyList& keys, const std::vector<ActionTime>& actionTime) {
    if (contains(actionTime, ActionTime::atEnd)) {
        auto action = throttleEndActions().get(keys);
        // A throttle call made inside the action is queued, so it runs after the clearing below
        // and opens a new interval.
        if (action && *action) (*action)();
    }
    throttleEndActions().set(keys, std::nullopt);
    throttleTimers().set(keys, std::nullopt);
}

// Runs on the main queue for every call.
void throttleStep(const KeyList& keys, double interval, const std::vector<ActionTime>& actionTime,
                  const SimpleThrotteler::Action& action) {
    // Stored before the interval check so that the latest call wins: with calls at 0, 0.2 and 0.4
    // s and an interval of 1 s, the third call's action runs at the end.
    if (contains(actionTime, ActionTime::atEnd)) throttleEndActions().set(keys, action);
    if (throttleTimers().get(keys)) return;
    if (contains(actionTime, ActionTime::atStart) && action) action();
    auto timer = std::make_shared<ThrottleTimer>(ThrottleTimer{actionTime});
    // The first call's interval and actionTime are captured here. Later calls neither extend the
    // interval nor add an end run that the first did not ask for.
    platform::MainQueue::asyncAfter(intervalOf(interval), [keys, actionTime] { timerStep(keys, actionTime); });
    throttleTimers().set(keys, timer);
}

}  // namespace

void SimpleThrotteler::throttle(const std::string& key, double interval, std::vector<ActionTime> actionTime,
                                Action action) {
    throttle(KeyList{key}, interval, std::move(actionTime), std::move(action));
}

void SimpleThrotteler::throttle(KeyList keys, double interval, std::vector<ActionTime> actionTime, Action action) {
    // Hopping to the main queue puts calls from any thread in sequence, so the check for an open
    // interval and its creation cannot interleave.
    platform::MainQueue::async([keys = std::move(keys), interval, actionTime = std::move(actionTime),
                                action = std::move(action)] { throttleStep(keys, interval, actionTime, action); });
}

}  // namespace vidodidovar
