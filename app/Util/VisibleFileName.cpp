/*
 * Copies a name sequence by sequence and leaves out the code points that invisible() lists.
 * decode() gives the length and code point of each sequence; a length of 0 makes the loop keep one
 * byte and try again at the next, so damaged text passes through and the loop still ends.
 */
#include "app/Util/VisibleFileName.h"

namespace app {

namespace {

bool invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 when the bytes there are not one.
std::size_t decode(std::string_view text, std::size_t at, char32_t& out) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) length = 1, out = lead;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, out = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, out = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, out = lead & 0x07;
    else return 0;
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 80 AE gives 2, then 0x80, then 0x202E, the
        // right-to-left override, which invisible() catches.
        out = (out << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace

std::string withoutInvisibleCharacters(std::string_view name) {
    std::string kept;
    // The result is never longer than the input.
    kept.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        const std::size_t length = decode(name, at, c);
        if (length == 0) {
            kept.push_back(name[at++]);
            continue;
        }
        if (!invisible(c)) kept.append(name.substr(at, length));
        at += length;
    }
    return kept;
}

}  // namespace app
