#pragma once
// The application's life-cycle state.
//
// active:     in the foreground and receiving input.
// inactive:   in the foreground, not receiving input (e.g. window lost focus).
// background: not shown (minimised to the tray, hidden, or screen locked).
// foreground: just brought back from the background, not active yet.

#include <string_view>

namespace platform {

enum class AppState { active, inactive, background, foreground };

constexpr std::string_view toString(AppState s) {
    switch (s) {
        case AppState::active: return "active";
        case AppState::inactive: return "inactive";
        case AppState::background: return "background";
        case AppState::foreground: return "foreground";
    }
    return "unknown";
}

}  // namespace platform
