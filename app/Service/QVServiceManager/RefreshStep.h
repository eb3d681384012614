#pragma once
// The steps of the refresh of the user's data, and which step a REST request
// belongs to: after an outage only the steps whose requests failed are run
// again, not the requests that were answered meanwhile.

#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

enum class RefreshStep : std::uint8_t {
    participants = 1 << 0,
    favourites = 1 << 1,
    speedDial = 1 << 2,
    settings = 1 << 3,  // the server's version, the agent and the provisioned settings
    timelines = 1 << 4,
    pushTokens = 1 << 5,
};

// A set of steps, one bit each.
using RefreshSteps = std::uint8_t;
inline constexpr RefreshSteps kAllRefreshSteps = 0x3f;

inline constexpr bool includes(RefreshSteps steps, RefreshStep step) {
    return (steps & static_cast<RefreshSteps>(step)) != 0;
}

// The step a request to `url` (absolute, its query or not) is made by;
// nothing for a request the refresh does not make.
inline std::optional<RefreshStep> refreshStepOfRequest(std::string_view url) {
    const auto scheme = url.find("://");
    const auto pathStart = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (pathStart == std::string_view::npos) return std::nullopt;
    std::string_view path = url.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    // The API may sit below a base path of the server's own.
    const auto api = path.find("/api/");
    if (api == std::string_view::npos) return std::nullopt;
    path = path.substr(api);
    const auto under = [&](std::string_view prefix) {
        return path.substr(0, prefix.size()) == prefix &&
               (path.size() == prefix.size() || path[prefix.size()] == '/');
    };
    using S = RefreshStep;
    if (path == "/api/v1/participants") return S::participants;
    if (path == "/api/v1/phonebook-private") return S::favourites;
    if (under("/api/v1/settings/quick-diallings") || under("/api/v1/settings/provisioned/quick-diallings")) {
        return S::speedDial;
    }
    if (path == "/api/version" || path == "/api/v1/agents/current/info" || under("/api/v1/settings/provisioned")) {
        return S::settings;
    }
    if (under("/api/v1/call-histories") || path == "/api/v1/voice-mail/voice-messages") return S::timelines;
    if (under("/api/v1/pushtokens")) return S::pushTokens;
    return std::nullopt;
}

}  // namespace app
