#pragma once
// The text rules of the contact search: the lower-casing (by the user's
// locale), the normalised query, the terms, the test whether a contact
// matches, and the ranges of a hit's name to highlight. Texts are UTF-8;
// ranges are in UTF-16 units of the shown text (as Qt's strings count), and
// always lie inside it. Any thread; no state.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace framework {
class Contact;
}

namespace app {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The name of a search hit and the ranges that matched the query.
struct HighlightedName {
    std::string text;
    std::vector<TextRange> ranges;
    bool operator==(const HighlightedName&) const = default;
};

namespace contactsearch {

// Lower case by the user's locale (the process's default locale).
std::string lowercased(std::string_view text);
// The words of `text` between runs of white space and line breaks.
std::vector<std::string> terms(std::string_view text);
// The number of user-perceived characters.
std::size_t characterCount(std::string_view text);
// The search text trimmed, its words joined with single blanks.
std::string normalisedQuery(std::string_view searchText);
// Every lower-cased term of `lowercasedQuery` is contained in one of the
// two lower-cased texts; an empty query (or term) matches nothing.
bool matchesAllTerms(const std::vector<std::string>& lowercasedTerms, std::string_view lowercasedName,
                     std::string_view lowercasedCompany);
// The first occurrence of each term in `text`, case-insensitively, in term
// order; a term that does not occur gives no range.
std::vector<TextRange> matchRanges(const std::vector<std::string>& terms, std::string_view text);
// The name shown for a hit: the display name, else the first of
// "name (company)", "name (city)", ... in which a term occurs, else the
// last one tried; with the ranges of the terms in it.
HighlightedName highlightedName(const framework::Contact& contact, std::string_view query);

}  // namespace contactsearch
}  // namespace app
