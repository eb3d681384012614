#pragma once
// The compiled-in table of known number ranges: user names starting with a
// range's two characters are offered that range's server.

#include <optional>
#include <string>
#include <vector>

namespace app {

struct ServerInfo {
    std::vector<std::string> servers;
    std::string numbersRange;  // two characters
    std::string iconInfo;      // name of an alternate application icon

    // This build's table (edition data).
    static const std::vector<ServerInfo>& table();
    // The first entry of `table` whose range equals the user name's first two
    // characters; none for names of one character or less.
    static std::optional<ServerInfo> lookup(const std::string& username, const std::vector<ServerInfo>& table);
};

}  // namespace app
