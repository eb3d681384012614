#pragma once
// The server's offer of alternate application icons.

#include <string>
#include <vector>

namespace framework {

struct PersistantIconInfo {
    bool showAll = false;
    // Offered icons when showAll is false; "" stands for the primary icon.
    std::vector<std::string> availableIconNames;

    static PersistantIconInfo empty() { return {false, {}}; }
    static PersistantIconInfo all() { return {true, {}}; }
    bool operator==(const PersistantIconInfo&) const = default;
};

}  // namespace framework
