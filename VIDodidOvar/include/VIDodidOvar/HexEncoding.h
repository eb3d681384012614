#pragma once
// Hexadecimal text of byte buffers, and back.

#include <optional>
#include <string>
#include <string_view>

#include "VIDodidOvar/Bytes.h"

namespace vidodidovar {

// Two lower-case digits per byte, no separator: {0x00, 0xab} -> "00ab".
std::string hexEncodedString(ByteView bytes);

// Lenient decoding: every run of hexadecimal digits (either case) is cut into
// pairs from its left end, an odd last digit is a byte of its own ("abc" ->
// 0xab 0x0c), and every other character only ends a run. No value when the
// text holds no hexadecimal digit at all.
std::optional<Bytes> hexadecimal(std::string_view text);

}  // namespace vidodidovar
