#pragma once
// The server API versions that REST features require. The server reports its
// version through the version read; a feature is offered when the stored
// version is at least the one it needs.

#include <cstdint>
#include <optional>

namespace velisto {

enum class RestControllerVersion : int {
    version3 = 3,
    version4 = 4,
    version6 = 6,
    dummyFuture = 99,  // above every version in use
};

constexpr int rawValue(RestControllerVersion version) noexcept { return static_cast<int>(version); }

// None for any value other than 3, 4, 6 and 99.
constexpr std::optional<RestControllerVersion> restControllerVersion(std::int64_t raw) noexcept {
    switch (raw) {
        case 3: return RestControllerVersion::version3;
        case 4: return RestControllerVersion::version4;
        case 6: return RestControllerVersion::version6;
        case 99: return RestControllerVersion::dummyFuture;
        default: return std::nullopt;
    }
}

constexpr bool meetsVersion(std::int64_t storedVersion, RestControllerVersion required) noexcept {
    return storedVersion >= rawValue(required);
}

}  // namespace velisto
