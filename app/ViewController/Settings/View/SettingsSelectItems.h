#pragma once
// The stored setting values the settings pages offer in choice lists, with
// the texts the user reads.

#include <string>
#include <vector>

#include "QVRSimpleUI/SelectViewControllerItem.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"
#include "framework/Theme/Theme.h"
#include "framework/UserDefaults/AvatarStyle.h"
#include "framework/UserDefaults/HandleType.h"
#include "VIDodidOvar/Endpoint.h"

namespace app {

// One theme as a choice.
struct SelectableTheme {
    framework::ThemeRef theme;
};

}  // namespace app

namespace qvrsimpleui {

template <>
struct SelectItemTraits<framework::RosterAckSetting> : SelectItemTraitsBase {
    static std::string title(framework::RosterAckSetting v) {
        switch (v) {
            case framework::RosterAckSetting::all: return framework::L10n::rosterAckSettingAll();
            case framework::RosterAckSetting::colleagues: return framework::L10n::rosterAckSettingCollegues();
            case framework::RosterAckSetting::no: break;
        }
        return framework::L10n::rosterAckSettingNone();
    }
    static std::string identifier(framework::RosterAckSetting v) { return std::string(framework::rawValue(v)); }
    static std::vector<framework::RosterAckSetting> allCases() {
        return {framework::kRosterAckSettingAllCases.begin(), framework::kRosterAckSettingAllCases.end()};
    }
};

template <>
struct SelectItemTraits<framework::KurzwahlColumnSetting> : SelectItemTraitsBase {
    static std::string title(framework::KurzwahlColumnSetting v) {
        return std::string(framework::localizedDescription(v));
    }
    static std::string identifier(framework::KurzwahlColumnSetting v) {
        return std::to_string(framework::rawValue(v));
    }
    static std::vector<framework::KurzwahlColumnSetting> allCases() {
        return {framework::kKurzwahlColumnSettingAllCases.begin(), framework::kKurzwahlColumnSettingAllCases.end()};
    }
};

template <>
struct SelectItemTraits<app::SelectableTheme> : SelectItemTraitsBase {
    static std::string title(const app::SelectableTheme& v) { return v.theme ? v.theme->name : std::string(); }
    static std::string identifier(const app::SelectableTheme& v) { return v.theme ? v.theme->id : std::string(); }
};

// Developer choices: the stored raw value is also the text shown.
template <class V, const auto& AllCases>
struct RawValueSelectItemTraits : SelectItemTraitsBase {
    static std::string title(V v) { return std::string(rawValue(v)); }
    static std::string identifier(V v) { return std::string(rawValue(v)); }
    static std::vector<V> allCases() { return {AllCases.begin(), AllCases.end()}; }
};

template <>
struct SelectItemTraits<framework::HandleType>
    : RawValueSelectItemTraits<framework::HandleType, framework::kHandleTypeAllCases> {};
template <>
struct SelectItemTraits<framework::AvatarStyle>
    : RawValueSelectItemTraits<framework::AvatarStyle, framework::kAvatarStyleAllCases> {};
template <>
struct SelectItemTraits<vidodidovar::HTTPMode>
    : RawValueSelectItemTraits<vidodidovar::HTTPMode, vidodidovar::kAllHTTPModes> {};

}  // namespace qvrsimpleui
