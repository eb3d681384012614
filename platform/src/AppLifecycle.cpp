#include "platform/AppLifecycle.h"

namespace platform {

AppLifecycle& AppLifecycle::shared() {
    static auto* bus = new AppLifecycle(NotificationCenter::defaultCenter());  // lives until the process ends
    return *bus;
}

AppLifecycle::AppLifecycle(NotificationCenter& center, AppState initial) : center_(center), state_(initial) {}

AppState AppLifecycle::current() const { return state_.value(); }

Publisher<AppState> AppLifecycle::publisher() const { return state_.publisher(); }

void AppLifecycle::set(AppState next) {
    std::lock_guard<std::recursive_mutex> lock(setMutex_);
    const AppState previous = state_.value();
    if (previous == next) return;
    if (previous == AppState::active) center_.post(kWillResignActive, next);
    if (previous == AppState::background) center_.post(kWillEnterForeground, next);
    state_.send(next);
    if (next == AppState::background) center_.post(kDidEnterBackground, next);
    if (next == AppState::active) center_.post(kDidBecomeActive, next);
}

}  // namespace platform
