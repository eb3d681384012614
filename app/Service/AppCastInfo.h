#pragma once
// The update channel in use: its feed token, the channel and the edition.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct AppCastInfo {
    enum class Version { live, beta, alpha };

    // All channels, in order.
    static constexpr std::array<Version, 3> allVersions{Version::live, Version::beta, Version::alpha};
    static std::string_view rawValue(Version version);
    // Exact match of "live", "beta" or "alpha"; any other text: none.
    static std::optional<Version> versionFromRawValue(std::string_view text);

    std::string token;
    Version version = Version::live;
    std::string davirAzizu;

    bool operator==(const AppCastInfo&) const = default;
};

}  // namespace app
