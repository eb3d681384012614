#pragma once
// Drawing style of avatars; stored by its raw value.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class AvatarStyle { vessa, quorvin };

inline constexpr std::array<AvatarStyle, 2> kAvatarStyleAllCases{AvatarStyle::vessa, AvatarStyle::quorvin};

constexpr std::string_view rawValue(AvatarStyle value) {
    return value == AvatarStyle::vessa ? std::string_view("vessa") : std::string_view("quorvin");
}

constexpr std::optional<AvatarStyle> avatarStyleFromRawValue(std::string_view raw) {
    for (auto c : kAvatarStyleAllCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

}  // namespace framework
