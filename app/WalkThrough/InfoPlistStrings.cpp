/*
 * Finds a permission text by exact, case-sensitive key in a small compile-time table and returns a
 * copy, so the caller owns the string it gets.
 */
#include "app/WalkThrough/InfoPlistStrings.h"

#include <array>
#include <utility>

namespace app {

std::string InfoPlistStrings::localized(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> table{{
        {"NSMicrophoneUsageDescription", "The microphone carries your voice in calls."},
        {"NSContactsUsageDescription", "Your address book shows the names of callers and lets you call your contacts."},
    }};
    for (const auto& [name, text] : table)
        if (name == key) return std::string(text);
    return {};
}

}  // namespace app
