#include "QVLogging/AppStateLogFormatter.h"

#include <array>

namespace qvlogging {
namespace {

enum Sign { green, yellow, red, blue, shrug };

constexpr std::array<std::string_view, 5> kPrefixes{
    "\U0001F7E2 ",  // active
    "\U0001F7E8 ",  // inactive, or about to resign active
    "\U0001F7E5 ",  // background
    "\U0001F7E6 ",  // about to enter the foreground
    "\U0001F937 ",  // unknown state
};

int signFor(ApplicationState state) {
    switch (state) {
        case ApplicationState::active: return green;
        case ApplicationState::inactive: return yellow;
        case ApplicationState::background: return red;
        case ApplicationState::unknown: break;
    }
    return shrug;
}

}  // namespace

AppStateLogFormatter::AppStateLogFormatter(ApplicationState current) : prefix_(signFor(current)) {}

void AppStateLogFormatter::onWillEnterForeground() { prefix_.store(blue, std::memory_order_relaxed); }
void AppStateLogFormatter::onDidEnterBackground() { prefix_.store(red, std::memory_order_relaxed); }
void AppStateLogFormatter::onDidBecomeActive() { prefix_.store(green, std::memory_order_relaxed); }
void AppStateLogFormatter::onWillResignActive() { prefix_.store(yellow, std::memory_order_relaxed); }

std::string_view AppStateLogFormatter::prefix() const {
    return kPrefixes[static_cast<std::size_t>(prefix_.load(std::memory_order_relaxed))];
}

void AppStateLogFormatter::format(const LogDetails&, std::string& message) const {
    message.insert(0, prefix());
}

std::string AppStateLogFormatter::debugDescription() const {
    return "AppStateLogFormatter: " + std::string(prefix());
}

}  // namespace qvlogging
