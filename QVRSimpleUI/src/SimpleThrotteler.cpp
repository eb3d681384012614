#include "QVRSimpleUI/SimpleThrotteler.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "QVLogging/Logger.h"
#include "KitLog.h"
#include "TimerStore.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace qvrsimpleui {

namespace {

qvlogging::Logger& log() { return detail::kitLog(); }

// ["a", "b"]
std::string describe(const SimpleThrotteler::KeyList& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        text += keys[i];
        text += '"';
    }
    return text + "]";
}

struct Window {
    SimpleThrotteler::KeyList keys;
    double seconds;
    bool atStart;
    bool atEnd;
    SimpleThrotteler::Action action;
};

void close(const std::shared_ptr<Window>& window) {
    if (window->atEnd) {
        log().info([&] { return "[QVRSimpleUI/SimpleThrotteler] End Action for " + describe(window->keys); });
        if (window->action) window->action();
    }
    // The key list stays claimed until this removal has run, so calls that
    // arrive during the end action are still dropped.
    detail::TimerStore::shared().markClosing(window->keys);
    platform::GlobalQueue::async([window] { detail::TimerStore::shared().remove(window->keys); });
}

void arm(const std::shared_ptr<Window>& window) {
    const auto length = std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(std::max(window->seconds, 0.0)));
    platform::MainQueue::asyncAfter(length, [window] { close(window); });
    detail::TimerStore::shared().markArmed(window->keys, platform::MainQueue::loop());
}

}  // namespace

void SimpleThrotteler::throttle(const std::string& key, double seconds, const std::vector<ActionTime>& actionTime,
                                Action action) {
    throttle(KeyList{key}, seconds, actionTime, std::move(action));
}

void SimpleThrotteler::throttle(KeyList keys, double seconds, const std::vector<ActionTime>& actionTime,
                                Action action) {
    // The claim is one step of the store, taken before returning, so a
    // dropped call costs one lookup and racing first calls open one window.
    if (!detail::TimerStore::shared().claim(keys)) return;
    auto has = [&](ActionTime t) { return std::find(actionTime.begin(), actionTime.end(), t) != actionTime.end(); };
    auto window = std::make_shared<Window>(
        Window{std::move(keys), seconds, has(ActionTime::atStart), has(ActionTime::atEnd), std::move(action)});
    platform::GlobalQueue::async([window] {
        if (window->atStart) {
            log().info([&] { return "[QVRSimpleUI/SimpleThrotteler] Start Action for " + describe(window->keys); });
            if (window->action) window->action();
        }
        platform::MainQueue::async([window] { arm(window); });
    });
}

}  // namespace qvrsimpleui
