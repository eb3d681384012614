#pragma once
// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no cut sequence at the end.

#include <string_view>

namespace platform {

bool isValidUtf8(std::string_view bytes);

}  // namespace platform
