#pragma once
// The compiled-in table of number ranges: a user whose number starts with a
// range's two characters is offered that range's server (the first one
// listed) and belongs to that edition's application icon.

#include <optional>
#include <string>
#include <vector>

#include "framework/Icons/IconInfo.h"

namespace app {

struct ServerInfo {
    std::vector<std::string> servers;
    std::string numbersRange;  // two characters
    framework::IconInfo iconInfo;

    // This build's table, three rows: "21", "22", "10".
    static std::vector<ServerInfo> table();
    // The first entry of `table` whose range equals the text's first two
    // characters (exact, case-sensitive); none for texts of fewer than two.
    static std::optional<ServerInfo> lookup(const std::string& username, const std::vector<ServerInfo>& table);
    static std::optional<ServerInfo> lookup(const std::string& username) { return lookup(username, table()); }
};

}  // namespace app
