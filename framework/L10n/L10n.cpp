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
