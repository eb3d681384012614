/*
 * Lets the choice lists show two stored framework settings: each SelectItemTraits specialisation
 * turns a value into the title the user reads and a text identifier, and lists the values on
 * offer. Both lists are copied from the framework's own case arrays, so a value added there
 * appears in the list without a change here.
 */
#pragma once
// The stored setting values the settings pages offer in choice lists, with
// the texts the user reads.

#include <string>
#include <vector>

#include "QVRSimpleUI/SelectViewControllerItem.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"
#include "framework/UserDefaults/SettingEnums/RosterAckSetting.h"

namespace qvrsimpleui {

template <>
struct SelectItemTraits<framework::RosterAckSetting> : SelectItemTraitsBase {
    static std::string title(framework::RosterAckSetting v) {
        switch (v) {
            case framework::RosterAckSetting::all: return framework::L10n::rosterAckSettingAll();
            case framework::RosterAckSetting::colleagues: return framework::L10n::rosterAckSettingCollegues();
            // `no` shares the return after the switch, so a value without a case of its own is
            // also titled as "none".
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
        // This raw value is a number, so it becomes decimal text: 2 gives "2".
        return std::to_string(framework::rawValue(v));
    }
    static std::vector<framework::KurzwahlColumnSetting> allCases() {
        return {framework::kKurzwahlColumnSettingAllCases.begin(), framework::kKurzwahlColumnSettingAllCases.end()};
    }
};

}  // namespace qvrsimpleui
