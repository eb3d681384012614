#include "app/WalkThrough/ServerInfo.h"

namespace app {

const std::vector<ServerInfo>& ServerInfo::table() {
    // Our own edition data: reserved example names, no real host.
    static const std::vector<ServerInfo> rows{
        {{"pbx-north.example.invalid"}, "41", "AppIconNorth"},
        {{"pbx-south.example.invalid"}, "42", "AppIconSouth"},
        {{"pbx-east.example.invalid"}, "43", "AppIconEast"},
    };
    return rows;
}

std::optional<ServerInfo> ServerInfo::lookup(const std::string& username, const std::vector<ServerInfo>& table) {
    if (username.size() <= 1) return std::nullopt;
    const std::string prefix = username.substr(0, 2);
    for (const auto& entry : table)
        if (entry.numbersRange == prefix) return entry;
    return std::nullopt;
}

}  // namespace app
