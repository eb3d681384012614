/*
 * Gives the localization key and the English text for a column setting; a value other than one
 * counts as two columns.
 */
#include "framework/UserDefaults/SettingEnums/KurzwahlColumnSetting.h"

namespace framework {

std::string_view localizationKey(KurzwahlColumnSetting value) {
    return value == KurzwahlColumnSetting::one ? "kurzwahl_format_one_column" : "kurzwahl_format_two_columns";
}

std::string_view localizedDescription(KurzwahlColumnSetting value) {
    return value == KurzwahlColumnSetting::one ? "One column" : "Two columns";
}

}  // namespace framework
