#pragma once
// The application life-cycle bus. The program (or a test) drives it with
// set(); it publishes every change and posts the matching notifications on
// its NotificationCenter, with the new AppState as payload, on the thread
// that calls set():
//
//   leaving active                          -> "willResignActive"  (before the change)
//   background -> any other state           -> "willEnterForeground" (before the change)
//   any other state -> background           -> "didEnterBackground"  (after the change)
//   entering active                         -> "didBecomeActive"   (after the change)
//
// e.g. active -> background posts willResignActive, then didEnterBackground;
// background -> active posts willEnterForeground, then didBecomeActive.
// Setting the current state again does nothing.

#include <memory>
#include <mutex>

#include "platform/AppState.h"
#include "platform/CurrentValueSubject.h"
#include "platform/NotificationCenter.h"
#include "platform/Publisher.h"

namespace platform {

class AppLifecycle {
public:
    static constexpr const char* kWillResignActive = "willResignActive";
    static constexpr const char* kDidEnterBackground = "didEnterBackground";
    static constexpr const char* kWillEnterForeground = "willEnterForeground";
    static constexpr const char* kDidBecomeActive = "didBecomeActive";

    // The process-wide bus, posting on NotificationCenter::defaultCenter(),
    // starting active.
    static AppLifecycle& shared();

    explicit AppLifecycle(NotificationCenter& center, AppState initial = AppState::active);

    AppState current() const;
    // The current state at once on subscribe, then every change.
    Publisher<AppState> publisher() const;
    void set(AppState state);

private:
    NotificationCenter& center_;
    CurrentValueSubject<AppState> state_;
    std::recursive_mutex setMutex_;
};

}  // namespace platform
