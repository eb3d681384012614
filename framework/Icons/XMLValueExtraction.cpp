#include <regex>
#include <string>

#include "framework/Icons/IconInfo.h"

namespace framework {

namespace {

// The name comes from outside (a push payload's sender decides the texts
// it is used with): it is matched as literal text, never as a pattern.
std::string escapedForPattern(std::string_view name) {
    static constexpr std::string_view kSpecial = R"(\^$.|?*+()[]{})";
    std::string out;
    out.reserve(name.size() * 2);
    for (char c : name) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> firstCapture(const std::string& pattern, std::string_view text) {
    try {
        const std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
        std::match_results<std::string_view::const_iterator> match;
        if (!std::regex_search(text.begin(), text.end(), match, expression)) return std::nullopt;
        return match[1].str();
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> extractXMLTagContent(std::string_view tag, std::string_view text) {
    const std::string name = escapedForPattern(tag);
    return firstCapture("<" + name + ">(.*?)</" + name + ">", text);
}

std::optional<std::string> extractXMLAttributeValue(std::string_view attribute, std::string_view text) {
    return firstCapture(escapedForPattern(attribute) + "=\"(.*?)\"", text);
}

}  // namespace framework
