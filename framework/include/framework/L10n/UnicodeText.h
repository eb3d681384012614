#pragma once
// Unicode text operations on UTF-8 text, for lookups, counts and searches.
// Invalid UTF-8 is kept as replacement characters. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace framework::unicode {

// Unicode default lower-casing (no locale rules).
std::string lowercased(std::string_view text);
// Lower-casing by the rules of the user's locale (the process's default).
std::string localeLowercased(std::string_view text);
// Canonical composition (NFC).
std::string canonicallyComposed(std::string_view text);
// The number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

}  // namespace framework::unicode
