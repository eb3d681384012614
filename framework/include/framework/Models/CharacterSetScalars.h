#pragma once
// Whether every Unicode scalar of one character (a UTF-8 text, possibly a
// base letter with combining marks) belongs to a set of scalars. True for
// an empty character; false at the first scalar outside the set or at
// invalid UTF-8.

#include <functional>
#include <string_view>

namespace framework {

using UnicodeScalarSet = std::function<bool(char32_t)>;

bool containsUnicodeScalars(const UnicodeScalarSet& set, std::string_view character);

}  // namespace framework
