#pragma once
// The alert model the screens and the services build: an alert's title,
// message and actions, and the error alert with one "Ok" (the onboarding's
// when an account request fails, among others). Nothing here presents an
// alert; the alert queue and the screens do.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace app {

// An alert as the screens build it: title, message and actions; it is not
// presented here.
struct AlertAction {
    enum class Style { defaultStyle, cancel, destructive };
    std::string title;
    Style style = Style::defaultStyle;
    std::function<void(const AlertAction&)> handler;
};
struct AlertModel {
    std::string title;
    std::string message;
    std::vector<AlertAction> actions;
    // Runs the action's handler as a tap would.
    void tap(std::size_t index) const;
};

// Title "Error", the message, one cancel-style "Ok" that calls `handler`.
AlertModel errorAlert(const std::string& message, std::function<void(const AlertAction&)> handler = nullptr);

}  // namespace app
