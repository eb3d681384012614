/*
 * Walks the bytes once to validate UTF-8: ASCII is stepped over directly, and any other lead byte
 * has its whole sequence measured, a length of 0 meaning malformed or cut short.
 */
#include "platform/Utf8.h"

namespace platform {

// Reads p[0] before looking at n, so n must be at least 1.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t n)
{
    const unsigned char c = p[0];
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    // A lower second byte would be overlong: E0 80 80 would spell U+0000 in three bytes.
    if (c == 0xE0) {
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    }
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        return cont(1) && cont(2) ? 3 : 0;
    }
    // ED A0 80 would be the surrogate U+D800.
    if (c == 0xED) {
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    }
    if (c == 0xF0) {
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c >= 0xF1 && c <= 0xF3) {
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    // F4 90 80 80 would be U+110000, past the last code point.
    if (c == 0xF4) {
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(p + i, bytes.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace platform
