#pragma once
// The framework's localized texts, looked up by their fixed keys in the
// table "Localizable". Every text yields something: a key the table lacks
// gives the key itself.

#include <string>
#include <string_view>

namespace framework {

struct L10n {
    L10n() = delete;

    // The text of `key` in the table "Localizable".
    static std::string text(std::string_view key);

    static std::string defaultIcon() { return text("default_icon"); }
    static std::string defaultValue() { return text("default_value"); }
    static std::string kurzwahlFormatOneColumn() { return text("kurzwahl_format_one_column"); }
    static std::string kurzwahlFormatTwoColumns() { return text("kurzwahl_format_two_columns"); }
    static std::string codecNone() { return text("codec_None"); }
    static std::string codecGSM() { return text("codecGSM"); }
    static std::string codecG711a() { return text("codec_G711a"); }
    static std::string codecG711u() { return text("codec_G711u"); }
    static std::string codecG722() { return text("codec_G722"); }
    // The three default presence status messages.
    static std::string pepDefaultMessage1() { return text("pepDefaultMessage1"); }
    static std::string pepDefaultMessage2() { return text("pepDefaultMessage2"); }
    static std::string pepDefaultMessage3() { return text("pepDefaultMessage3"); }
    // Display-name fallback and the text of a number label without text.
    static std::string unknown() { return text("unknown"); }
    // Number label texts.
    static std::string numberCategoryWork() { return text("number_category_work"); }
    static std::string numberCategoryPrivate() { return text("number_category_private"); }
    static std::string numberCategoryOther() { return text("number_category_other"); }
    static std::string numberCategoryFaxPrivate() { return text("number_category_fax_private"); }
    static std::string numberCategoryFaxWork() { return text("number_category_fax_work"); }
    static std::string numberCategoryFaxOthers() { return text("number_category_fax_others"); }
    static std::string numberCategoryISDN() { return text("number_category_ISDN"); }
    static std::string numberCategoryPager() { return text("number_category_pager"); }
    static std::string numberCategoryStandard() { return text("number_category_standard"); }
    static std::string numberCategoryMobile() { return text("number_category_mobile"); }
    static std::string numberCategoryCompany() { return text("number_category_company"); }
    static std::string numberCategoryCar() { return text("number_category_car"); }
    static std::string numberCategoryAssistant() { return text("number_category_assistant"); }
    static std::string numberCategoryRadio() { return text("number_category_radio"); }
    static std::string numberCategoryTelex() { return text("number_category_telex"); }
    static std::string numberCategoryTextphone() { return text("number_category_textphone"); }
    static std::string numberCategoryCallback() { return text("number_category_callback"); }
    static std::string numberCategoryInternal() { return text("number_category_internal"); }
    static std::string numberCategoryMainNumber() { return text("number_category_main_number"); }
    static std::string displayNumber() { return text("displayNumber"); }
    static std::string externalNumber() { return text("externalNumber"); }
};

}  // namespace framework
