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
};

}  // namespace framework
