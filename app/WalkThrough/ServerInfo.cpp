#include "app/WalkThrough/ServerInfo.h"

namespace app {

std::vector<ServerInfo> ServerInfo::table() {
    // The editions' default servers; reserved example names stand for them
    // in this build.
    return {
        {{"pbx-21.example.invalid"}, "21", framework::IconInfo::editionIcon1()},
        {{"pbx-22.example.invalid"}, "22", framework::IconInfo::editionIcon2()},
        {{"pbx-10.example.invalid"}, "10", framework::IconInfo::velisto()},
    };
}

std::optional<ServerInfo> ServerInfo::lookup(const std::string& username, const std::vector<ServerInfo>& table) {
    if (username.size() < 2) return std::nullopt;
    const std::string prefix = username.substr(0, 2);
    for (const auto& entry : table)
        if (entry.numbersRange == prefix) return entry;
    return std::nullopt;
}

}  // namespace app
