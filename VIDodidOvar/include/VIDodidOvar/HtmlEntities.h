#pragma once
// Decoding of HTML character references in texts from servers and pushes.

#include <string>
#include <string_view>

namespace vidodidovar {

// A copy of the UTF-8 text with every recognised reference replaced: the
// named references of HTML 4.01 plus "&apos;" (case-sensitive), decimal
// "&#65;" and hexadecimal "&#x41;" references. A candidate runs from "&" to
// the next ";"; one that is not recognised stays as written. References to
// code point zero, surrogates or values above U+10FFFF stay as written, so
// the result never holds a NUL character. Decoded text is not scanned again.
std::string decodingHTML(std::string_view text);

}  // namespace vidodidovar
