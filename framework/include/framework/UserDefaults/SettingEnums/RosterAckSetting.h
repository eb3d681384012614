#pragma once
// Who may see the user's chat presence without asking; stored by raw value.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class RosterAckSetting { all, colleagues, no };

inline constexpr std::array<RosterAckSetting, 3> kRosterAckSettingAllCases{
    RosterAckSetting::all, RosterAckSetting::colleagues, RosterAckSetting::no};

constexpr std::string_view rawValue(RosterAckSetting value) {
    switch (value) {
        case RosterAckSetting::all: return "all";
        case RosterAckSetting::colleagues: return "colleagues";
        case RosterAckSetting::no: return "no";
    }
    return {};
}

constexpr std::optional<RosterAckSetting> rosterAckSettingFromRawValue(std::string_view raw) {
    for (auto c : kRosterAckSettingAllCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

}  // namespace framework
