/*
 * Puts a sign for the app's state in front of each log message. The lifecycle callbacks store the
 * index of a sign in one atomic; format() reads it and fetches the ready-made bytes from a table
 * built on first use. The index publishes no other data between callbacks and logging threads, so
 * relaxed ordering is enough.
 */
#include "QVLogging/AppStateLogFormatter.h"

#include <array>

namespace qvlogging {
namespace {

using Sign = AppStateSign;

// Each sign in UTF-8 and a blank: the four bytes of a code point above U+FFFF.
std::array<char, 5> prefixOf(char32_t sign) {
    // U+1F7E2, for example, gives F0 9F 9F A2 and the blank. A code point below U+10000 would come
    // out as an invalid, overlong sequence.
    return {static_cast<char>(0xF0 | (sign >> 18)), static_cast<char>(0x80 | ((sign >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((sign >> 6) & 0x3F)), static_cast<char>(0x80 | (sign & 0x3F)), ' '};
}

const std::array<std::array<char, 5>, kAppStateSigns.size()>& prefixes() {
    static const auto table = [] {
        std::array<std::array<char, 5>, kAppStateSigns.size()> made{};
        for (std::size_t i = 0; i < kAppStateSigns.size(); ++i) made[i] = prefixOf(kAppStateSigns[i]);
        return made;
    }();
    return table;
}

int signFor(ApplicationState state) {
    switch (state) {
        case ApplicationState::active: return static_cast<int>(Sign::active);
        case ApplicationState::inactive: return static_cast<int>(Sign::inactive);
        case ApplicationState::background: return static_cast<int>(Sign::background);
        case ApplicationState::unknown: break;
    }
    // Reached for unknown and for a value outside the enum.
    return static_cast<int>(Sign::unknown);
}

}  // namespace

AppStateLogFormatter::AppStateLogFormatter(ApplicationState current) : prefix_(signFor(current)) {}

void AppStateLogFormatter::onWillEnterForeground() { prefix_.store(static_cast<int>(Sign::comingToForeground), std::memory_order_relaxed); }
void AppStateLogFormatter::onDidEnterBackground() { prefix_.store(static_cast<int>(Sign::background), std::memory_order_relaxed); }
void AppStateLogFormatter::onDidBecomeActive() { prefix_.store(static_cast<int>(Sign::active), std::memory_order_relaxed); }
void AppStateLogFormatter::onWillResignActive() { prefix_.store(static_cast<int>(Sign::inactive), std::memory_order_relaxed); }

std::string_view AppStateLogFormatter::prefix() const {
    // The stored index must be a valid position in kAppStateSigns. The view points into the static
    // table, so a later state change does not invalidate it.
    const auto& sign = prefixes()[static_cast<std::size_t>(prefix_.load(std::memory_order_relaxed))];
    return {sign.data(), sign.size()};
}

void AppStateLogFormatter::format(const LogDetails&, std::string& message) const {
    message.insert(0, prefix());
}

std::string AppStateLogFormatter::debugDescription() const {
    return "AppStateLogFormatter: " + std::string(prefix());
}

}  // namespace qvlogging
