/*
 * Checks delivery of named notifications and the sequence that an app state change sends out.
 * Observers run inside post(), so results are asserted straight after it. An observer lasts as
 * long as its Cancellable, whether that is a local or is stored in a vector. The lifecycle test
 * writes notifications and published states into one list, which makes their order relative to
 * each other visible.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"

using platform::AppLifecycle;
using platform::AppState;
using platform::Cancellable;
using platform::Notification;
using platform::NotificationCenter;

namespace {

TEST(NotificationCenterTest, DeliversByNameWithPayloadWhileTheTokenLives) {
    NotificationCenter center;
    std::vector<std::string> got;
    {
        Cancellable token = center.addObserver("changed", [&](const Notification& n) {
            got.push_back(n.name + ":" + (n.payload.has_value() ? std::any_cast<std::string>(n.payload) : "-"));
        });
        // The payload is a std::any and the observer casts it to std::string, so a std::string
        // must be posted: a bare literal would be held as const char* and the cast would throw.
        center.post("changed", std::string("a"));
        center.post("other", std::string("b"));
        center.post("changed");
    }
    center.post("changed", std::string("c"));
    EXPECT_EQ(got, (std::vector<std::string>{"changed:a", "changed:-"}));
}

TEST(NotificationCenterTest, ObserverMayPostAndRemoveItselfFromInside) {
    NotificationCenter center;
    std::vector<std::string> got;
    // Declared before the observer is added because the callback captures it by reference and
    // cancels it.
    Cancellable self;
    self = center.addObserver("ping", [&](const Notification&) {
        got.push_back("ping");
        // Cancels the observer whose callback is running; the callback must still be able to use
        // its captures on the next line.
        self.cancel();
        center.post("pong");
    });
    auto pong = center.addObserver("pong", [&](const Notification&) { got.push_back("pong"); });
    // The first post gives "ping" and, from inside it, "pong". The second finds no "ping"
    // observer, so nothing is added.
    center.post("ping");
    center.post("ping");
    EXPECT_EQ(got, (std::vector<std::string>{"ping", "pong"}));
}

TEST(AppLifecycleTest, TransitionsPostTheMatchingNotificationsInOrder) {
    struct Case {
        AppState from, to;
        std::vector<std::string> expected;
    };
    // The state is published between the "will" and "did" notifications. Passing through inactive
    // or foreground sends only its own half, and setting the state already held sends nothing at
    // all.
    const Case cases[] = {
        {AppState::active, AppState::background, {"willResignActive", "state:background", "didEnterBackground"}},
        {AppState::background, AppState::active, {"willEnterForeground", "state:active", "didBecomeActive"}},
        {AppState::background, AppState::foreground, {"willEnterForeground", "state:foreground"}},
        {AppState::foreground, AppState::active, {"state:active", "didBecomeActive"}},
        {AppState::active, AppState::inactive, {"willResignActive", "state:inactive"}},
        {AppState::inactive, AppState::background, {"state:background", "didEnterBackground"}},
        {AppState::active, AppState::active, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(platform::toString(tc.from)) + " -> " + std::string(platform::toString(tc.to)));
        NotificationCenter center;
        AppLifecycle bus(center, tc.from);
        std::vector<std::string> got;
        std::vector<Cancellable> tokens;
        for (const char* name : {AppLifecycle::kWillResignActive, AppLifecycle::kDidEnterBackground,
                                 AppLifecycle::kWillEnterForeground, AppLifecycle::kDidBecomeActive}) {
            center.addObserver(name, [&](const Notification& n) {
                // The payload is the state being entered, even for a "will" notification: active
                // to background posts willResignActive with background.
                EXPECT_EQ(std::any_cast<AppState>(n.payload), tc.to);
                got.push_back(n.name);
            }).storeIn(tokens);
        }
        // Subscribing hands over the current state at once. That first call is not a transition,
        // so it is left out of the list.
        bool first = true;
        bus.publisher().subscribe([&](const AppState& s) {
            if (!first) got.push_back("state:" + std::string(platform::toString(s)));
            first = false;
        }).storeIn(tokens);
        bus.set(tc.to);
        EXPECT_EQ(got, tc.expected);
        EXPECT_EQ(bus.current(), tc.to);
    }
}

}  // namespace
