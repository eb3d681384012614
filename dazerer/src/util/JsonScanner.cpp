/*
 * Measures the UTF-8 sequence at p, giving its length in bytes, or 0 when it is malformed or cut
 * off by n. At least one byte must be readable.
 */
#include "dazerer/util/JsonScanner.h"

namespace duzi {

size_t utf8SequenceLength(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    // After 0xE0 or 0xF0 a lower second byte would be an overlong form; after 0xED a higher one
    // would encode a surrogate, after 0xF4 a value above U+10FFFF.
    if (c == 0xE0) {
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    }
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (c == 0xED) {
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    }
    if (c == 0xF0) {
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c >= 0xF1 && c <= 0xF3) {
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c == 0xF4) {
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

} // namespace duzi
