#pragma once
// The Unicode character classes the contact models need, on UTF-8 text,
// independent of the user's locale: letters (general categories L and M),
// the white space that separates names (space separators and the tab; line
// breaks do not count), decimal digits (Nd), full upper-casing.

#include <string>
#include <string_view>
#include <vector>

namespace framework::contacts {

// The extended grapheme clusters of the text, in order.
std::vector<std::string> characters(std::string_view text);
// Every scalar of the text is a letter (true for the empty text).
bool allLetters(std::string_view text);
// Every scalar of the text is a decimal digit (true for the empty text).
bool allDecimalDigits(std::string_view text);
// Splits at every space separator or tab, one part per separator.
std::vector<std::string> splitAtNameSpace(std::string_view text);
// Without space separators and tabs at both ends.
std::string trimNameSpace(std::string_view text);
// Without white space and line breaks (Unicode White_Space) at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);
std::string uppercased(std::string_view text);

}  // namespace framework::contacts
