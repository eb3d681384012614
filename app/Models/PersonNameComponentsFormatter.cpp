#include "app/Models/PersonNameComponentsFormatter.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace app {

namespace {

bool isNameBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> nameWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isNameBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isNameBlank(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// Letters of any script: ASCII letters and every multi-byte UTF-8 sequence.
bool hasNameLetter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    });
}

bool isOneOf(const std::string& word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string joinedWords(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

}  // namespace

std::optional<framework::PersonNameComponents> PersonNameComponentsFormatter::personNameComponents(const std::string& text) {
    if (!hasNameLetter(text)) return std::nullopt;
    std::string_view rest = text;
    std::optional<std::string> family;
    // "Family, Given": the part before the first comma is the family name.
    if (const auto comma = rest.find(','); comma != std::string_view::npos) {
        const auto before = nameWords(rest.substr(0, comma));
        if (!before.empty()) family = joinedWords(before, 0, before.size());
        rest = rest.substr(comma + 1);
    }
    auto words = nameWords(rest);
    framework::PersonNameComponents parts;
    std::size_t first = 0;
    std::size_t last = words.size();
    while (first < last && isOneOf(words[first], {"Dr.", "Dr", "Prof.", "Prof", "Mr.", "Mr", "Mrs.", "Mrs", "Ms.", "Ms"})) ++first;
    if (first > 0) parts.namePrefix = joinedWords(words, 0, first);
    std::size_t suffixFrom = last;
    while (suffixFrom > first && isOneOf(words[suffixFrom - 1], {"Jr.", "Jr", "Sr.", "Sr", "II", "III", "IV"})) --suffixFrom;
    if (suffixFrom < last) parts.nameSuffix = joinedWords(words, suffixFrom, last);
    last = suffixFrom;
    if (family) {
        parts.familyName = family;
        if (first < last) parts.givenName = words[first];
        if (first + 1 < last) parts.middleName = joinedWords(words, first + 1, last);
    } else {
        if (first == last) return std::nullopt;  // a title or suffix alone is no name
        parts.givenName = words[first];
        if (last - first >= 2) parts.familyName = words[last - 1];
        if (last - first >= 3) parts.middleName = joinedWords(words, first + 1, last - 1);
    }
    if (!parts.givenName && !parts.familyName) return std::nullopt;
    return parts;
}

framework::PersonNameComponents PersonNameComponentsFormatter::forDefaultUser(const std::string& name) {
    if (auto parsed = personNameComponents(name)) return *parsed;
    framework::PersonNameComponents whole;
    whole.familyName = name;
    return whole;
}

}  // namespace app
