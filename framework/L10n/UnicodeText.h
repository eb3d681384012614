#pragma once
// Unicode text operations the framework's lookups and counts need, on UTF-8
// text, independent of the user's locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace framework::detail {

// Unicode default lower-casing (no locale rules). Invalid UTF-8 is kept as
// replacement characters.
std::string lowercased(std::string_view text);
// Canonical composition (NFC).
std::string canonicallyComposed(std::string_view text);
// The number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

}  // namespace framework::detail
