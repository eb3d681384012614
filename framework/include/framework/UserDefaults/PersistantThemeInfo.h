#pragma once
// Which themes may be offered to the user.

#include <string>
#include <vector>

namespace framework {

struct PersistantThemeInfo {
    bool showAll = false;
    // Theme ids or names offered when showAll is false.
    std::vector<std::string> availableThemeIds;

    static PersistantThemeInfo empty() { return {false, {}}; }
    static PersistantThemeInfo all() { return {true, {}}; }
    bool operator==(const PersistantThemeInfo&) const = default;
};

}  // namespace framework
