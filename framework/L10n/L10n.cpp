#include "framework/L10n/L10n.h"

#include <map>

namespace framework {

namespace {

// The English table "Localizable". Built once, read-only afterwards.
const std::map<std::string, std::string, std::less<>>& localizable() {
    static const auto* table = new std::map<std::string, std::string, std::less<>>{
        {"default_icon", "Default"},
        {"default_value", "Default"},
        {"kurzwahl_format_one_column", "One column"},
        {"kurzwahl_format_two_columns", "Two columns"},
        {"codec_None", "None"},
        {"codecGSM", "GSM"},
        {"codec_G711a", "G.711 a-law"},
        {"codec_G711u", "G.711 u-law"},
        {"codec_G722", "G.722"},
        {"pepDefaultMessage1", "In a meeting"},
        {"pepDefaultMessage2", "Out for lunch"},
        {"pepDefaultMessage3", "Working remotely"},
        {"unknown", "Unknown"},
        {"number_category_work", "Work"},
        {"number_category_private", "Private"},
        {"number_category_other", "Other"},
        {"number_category_fax_private", "Fax private"},
        {"number_category_fax_work", "Fax work"},
        {"number_category_fax_others", "Fax other"},
        {"number_category_ISDN", "ISDN"},
        {"number_category_pager", "Pager"},
        {"number_category_standard", "Standard"},
        {"number_category_mobile", "Mobile"},
        {"number_category_company", "Company"},
        {"number_category_car", "Car"},
        {"number_category_assistant", "Assistant"},
        {"number_category_radio", "Radio"},
        {"number_category_telex", "Telex"},
        {"number_category_textphone", "Textphone"},
        {"number_category_callback", "Callback"},
        {"number_category_internal", "Internal"},
        {"number_category_main_number", "Main number"},
        {"displayNumber", "Display number"},
        {"externalNumber", "External number"},
    };
    return *table;
}

}  // namespace

std::string L10n::text(std::string_view key) {
    const auto& table = localizable();
    if (auto found = table.find(key); found != table.end()) return found->second;
    return std::string(key);
}

}  // namespace framework
