#pragma once
// Whether crash reports are sent; stored by its raw value.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class CrashSendSetting { undecided, disabled, alwaysAsk, autoSend };

inline constexpr std::array<CrashSendSetting, 4> kCrashSendSettingAllCases{
    CrashSendSetting::undecided, CrashSendSetting::disabled, CrashSendSetting::alwaysAsk, CrashSendSetting::autoSend};

// "not_yet_set", "never_send", "alwayas_ask" (spelled so in stored data), "always_send".
constexpr std::string_view rawValue(CrashSendSetting value) {
    switch (value) {
        case CrashSendSetting::undecided: return "not_yet_set";
        case CrashSendSetting::disabled: return "never_send";
        case CrashSendSetting::alwaysAsk: return "alwayas_ask";
        case CrashSendSetting::autoSend: return "always_send";
    }
    return {};
}

constexpr std::optional<CrashSendSetting> crashSendSettingFromRawValue(std::string_view raw) {
    for (auto c : kCrashSendSettingAllCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

}  // namespace framework
