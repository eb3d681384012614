/*
 * Splits a text into given and family name. personNameComponents first turns away a text without a
 * letter, then splits at the first comma or, without one, at the last blank once runs of blanks
 * have been reduced to one; forDefaultUser builds on it and always gives a result.
 */
#include "app/Models/PersonNameComponentsFormatter.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace app {

namespace {

bool isNameBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The words of `text` joined by single blanks; empty when it has none.
std::string nameWordsJoined(std::string_view text) {
    std::string joined;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isNameBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isNameBlank(text[i])) ++i;
        // False when only blanks were left at the end, so no trailing blank is added.
        if (i > start) joined += (joined.empty() ? "" : " ") + std::string(text.substr(start, i - start));
    }
    return joined;
}

// Letters of any script: ASCII letters and every multi-byte UTF-8 sequence.
bool hasNameLetter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    });
}

std::optional<std::string> nonEmptyName(std::string text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

}  // namespace

std::optional<framework::PersonNameComponents> PersonNameComponentsFormatter::personNameComponents(const std::string& text) {
    if (!hasNameLetter(text)) return std::nullopt;
    framework::PersonNameComponents parts;
    // "Family, Given": the part before the first comma is the family name.
    if (const auto comma = text.find(','); comma != std::string::npos) {
        // Later commas stay in the given name: "A, B, C" gives family "A" and given "B, C". A side
        // without words stays unset, as the given name does for "A,".
        parts.familyName = nonEmptyName(nameWordsJoined(std::string_view(text).substr(0, comma)));
        parts.givenName = nonEmptyName(nameWordsJoined(std::string_view(text).substr(comma + 1)));
        return parts;
    }
    const std::string words = nameWordsJoined(text);
    // The text has a letter, so there is at least one word. "A B C" gives given "A B" and family
    // "C"; a single word becomes the given name.
    const auto lastBlank = words.rfind(' ');
    if (lastBlank == std::string::npos) {
        parts.givenName = words;
    } else {
        parts.givenName = words.substr(0, lastBlank);
        parts.familyName = words.substr(lastBlank + 1);
    }
    return parts;
}

framework::PersonNameComponents PersonNameComponentsFormatter::forDefaultUser(const std::string& name) {
    if (auto parsed = personNameComponents(name)) return *parsed;
    framework::PersonNameComponents whole;
    // Taken unchanged, blanks included; an empty name gives an empty family name, not an unset
    // one.
    whole.familyName = name;
    return whole;
}

}  // namespace app
