/*
 * Splits a search text into words, tests such words against contact texts and finds where they
 * occur in the text shown for a hit. matchesAllTerms compares bytes its caller has already
 * lower-cased, while matchRanges lowers both the terms and the text itself. highlightedName ties
 * the parts together: it splits the query, tries the display name and then the name with one
 * further contact value in brackets.
 */
#include "app/ViewController/Kontakte/Model/ContactTextMatching.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <optional>

#include "framework/Contacts/Contact.h"
#include "framework/L10n/UnicodeText.h"

namespace app::contactsearch {

namespace {

icu::UnicodeString utf16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The lower-cased text with, per lower-cased unit, the span of the
// original code point it came from: a match found in the lower-cased text
// maps back onto the original, also where lower-casing changes the length
// (U+0130 becomes two units).
struct LoweredText {
    icu::UnicodeString lowered;
    std::vector<std::int32_t> sourceStart;
    std::vector<std::int32_t> sourceEnd;
};

// Lowers one code point at a time, so that each lowered unit can be tied to its source. Both
// vectors hold one entry per unit of lowered: where U+0130 becomes two units, "İx" gives the
// starts 0, 0, 1 and the ends 1, 1, 2.
LoweredText lowerWithSources(const icu::UnicodeString& original) {
    LoweredText out;
    const icu::Locale& locale = icu::Locale::getDefault();
    for (std::int32_t at = 0; at < original.length();) {
        const UChar32 c = original.char32At(at);
        const std::int32_t next = at + U16_LENGTH(c);
        icu::UnicodeString letter(c);
        letter.toLower(locale);
        out.lowered.append(letter);
        for (std::int32_t i = 0; i < letter.length(); ++i) {
            out.sourceStart.push_back(at);
            out.sourceEnd.push_back(next);
        }
        at = next;
    }
    return out;
}

}  // namespace

std::string lowercased(std::string_view text) { return framework::unicode::localeLowercased(text); }

std::vector<std::string> terms(std::string_view text) {
    std::vector<std::string> out;
    const icu::UnicodeString u = utf16(text);
    // Start of the word being read, -1 between words. In " Max  Muster" it becomes 1 at the M and
    // the blank at 4 closes "Max"; the blank at 5 finds no open word, so no empty term arises.
    std::int32_t start = -1;
    for (std::int32_t at = 0; at < u.length();) {
        const UChar32 c = u.char32At(at);
        const bool blank = u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (blank && start >= 0) {
            icu::UnicodeString(u, start, at - start).toUTF8String(out.emplace_back());
            start = -1;
        } else if (!blank && start < 0) {
            start = at;
        }
        at += U16_LENGTH(c);
    }
    // A word that runs up to the end of the text has no blank to close it.
    if (start >= 0) icu::UnicodeString(u, start).toUTF8String(out.emplace_back());
    return out;
}

std::size_t characterCount(std::string_view text) { return framework::unicode::characterCount(text); }

std::string normalisedQuery(std::string_view searchText) {
    std::string joined;
    for (const auto& term : terms(searchText)) {
        if (!joined.empty()) joined += ' ';
        joined += term;
    }
    return joined;
}

bool matchesAllTerms(const std::vector<std::string>& lowercasedTerms, std::string_view lowercasedName,
                     std::string_view lowercasedCompany) {
    if (lowercasedTerms.empty()) return false;
    for (const auto& term : lowercasedTerms) {
        // find reports an empty term at position 0 of any text, so it is refused before the
        // search.
        if (term.empty()) return false;
        // The terms may be spread over both texts: "max" in the name and "gmbh" in the company
        // make a match.
        if (lowercasedName.find(term) == std::string_view::npos &&
            lowercasedCompany.find(term) == std::string_view::npos)
            return false;
    }
    return true;
}

std::vector<TextRange> matchRanges(const std::vector<std::string>& searchTerms, std::string_view text) {
    std::vector<TextRange> ranges;
    const LoweredText lowered = lowerWithSources(utf16(text));
    for (const auto& term : searchTerms) {
        icu::UnicodeString needle = utf16(term);
        needle.toLower(icu::Locale::getDefault());
        if (needle.isEmpty()) continue;
        const std::int32_t found = lowered.lowered.indexOf(needle);
        if (found < 0) continue;
        const auto start = lowered.sourceStart[static_cast<std::size_t>(found)];
        // The end comes from the last matched unit. In "Max Muster" the term "mus" is found at 4
        // and its last unit, 6, ends at 7, which gives location 4 and length 3.
        const auto end = lowered.sourceEnd[static_cast<std::size_t>(found + needle.length() - 1)];
        ranges.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
    }
    return ranges;
}

HighlightedName highlightedName(const framework::Contact& contact, std::string_view query) {
    const auto searchTerms = terms(query);
    const std::string name = contact.displayName();
    HighlightedName shown{name, matchRanges(searchTerms, name)};
    if (!shown.ranges.empty()) return shown;
    for (const auto& value : {contact.company(), contact.city(), contact.address1(), contact.address2(),
                              contact.postalCode()}) {
        // An empty value (the server's way of saying none) is no candidate.
        if (!value || value->empty()) continue;
        // The ranges count from the start of the composed text: "bonn" in "Max Muster (Bonn)"
        // gives location 12 and length 4.
        shown.text = name + " (" + *value + ")";
        shown.ranges = matchRanges(searchTerms, shown.text);
        if (!shown.ranges.empty()) return shown;
    }
    return shown;
}

}  // namespace app::contactsearch
