/*
 * Walks the bytes sequence by sequence; the lead byte fixes the length and the second byte's
 * range, and the first violation ends the walk.
 */
#pragma once
// Strict UTF-8 check: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequence.

#include <cstddef>
#include <cstdint>
#include <span>

namespace busylight::detail {

inline bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t extra;
        std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            // E0 80 80 would be an overlong form, ED A0 80 the surrogate U+D800.
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Must come before the reads below: a lone C3 leaves 1 byte, 1 <= 1, and is refused.
        if (bytes.size() - i <= extra) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    // Empty input arrives here too and counts as valid.
    return true;
}

}  // namespace busylight::detail
