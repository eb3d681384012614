#include "framework/Models/CharacterSetScalars.h"

#include <unicode/utf8.h>

namespace framework {

bool containsUnicodeScalars(const UnicodeScalarSet& set, std::string_view character)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    const int32_t length = static_cast<int32_t>(character.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, i, length, scalar);
        if (scalar < 0 || !set(static_cast<char32_t>(scalar))) return false;
    }
    return true;
}

}  // namespace framework
