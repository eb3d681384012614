#pragma once
// Number of columns of the speed-dial grid; stored as its integer raw value.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class KurzwahlColumnSetting { one = 1, two = 2 };

inline constexpr std::array<KurzwahlColumnSetting, 2> kKurzwahlColumnSettingAllCases{KurzwahlColumnSetting::one,
                                                                                     KurzwahlColumnSetting::two};

constexpr int rawValue(KurzwahlColumnSetting value) { return static_cast<int>(value); }

constexpr std::optional<KurzwahlColumnSetting> kurzwahlColumnSettingFromRawValue(long long raw) {
    for (auto c : kKurzwahlColumnSettingAllCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

// The other case.
constexpr KurzwahlColumnSetting next(KurzwahlColumnSetting value) {
    return value == KurzwahlColumnSetting::one ? KurzwahlColumnSetting::two : KurzwahlColumnSetting::one;
}

// "kurzwahl_format_one_column", "kurzwahl_format_two_columns".
std::string_view localizationKey(KurzwahlColumnSetting value);
// The display text (built-in text until the localisation tables exist).
std::string_view localizedDescription(KurzwahlColumnSetting value);

}  // namespace framework
