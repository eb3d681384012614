#pragma once
// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no cut sequence at the end.

#include <cstddef>
#include <string_view>

namespace platform {

bool isValidUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at p (n > 0 bytes available),
// 0 when the bytes there are not one.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t n);

}  // namespace platform
