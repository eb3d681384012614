#pragma once
// SHA-256 digests as bytes, as hexadecimal text and as a dotted fingerprint.

#include <string>
#include <string_view>

#include "VIDodidOvar/Bytes.h"

namespace vidodidovar {

// The 32-byte digest of the bytes, or of the text's UTF-8 bytes.
Bytes sha256(ByteView bytes);
Bytes sha256(std::string_view text);

// 64 lower-case hexadecimal characters.
std::string sha256String(ByteView bytes);
std::string sha256String(std::string_view text);

// The 64 characters as 32 pairs joined by ":" (95 characters).
std::string sha256StringDotted(ByteView bytes);
std::string sha256StringDotted(std::string_view text);

}  // namespace vidodidovar
