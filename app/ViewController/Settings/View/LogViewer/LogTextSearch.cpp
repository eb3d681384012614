/*
 * Finds a UTF-16 text by testing eight start positions at a time where SSE2 is available, and
 * leaves the work to QStringView::indexOf elsewhere. The early returns settle empty and overlong
 * needles first, so the loops can read the needle's first and last unit without a check.
 */
#include "app/ViewController/Settings/View/LogViewer/LogTextSearch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace app {

qsizetype findLogText(QStringView haystack, QStringView needle, qsizetype from) {
    const qsizetype size = haystack.size();
    const qsizetype length = needle.size();
    if (from < 0) from = 0;
    if (length == 0) return from <= size ? from : -1;
    // Also catches a `from` past the end, where size - from is negative.
    if (length > size - from) return -1;
#if defined(__SSE2__)
    // Compare eight positions at once with the needle's first and last unit;
    // only positions where both agree are compared in full.
    const auto* text = haystack.utf16();
    const auto* wanted = needle.utf16();
    const __m128i first = _mm_set1_epi16(static_cast<short>(wanted[0]));
    const __m128i last = _mm_set1_epi16(static_cast<short>(wanted[length - 1]));
    const qsizetype lastStart = size - length;
    qsizetype at = from;
    // The bound keeps the second load inside the text: its last unit is at + length + 6, which is
    // at most size - 1.
    for (; at + 8 <= lastStart + 1; at += 8) {
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(atFirst, first), _mm_cmpeq_epi16(atLast, last))));
        // Taking the lowest bits first yields the leftmost hit: a match at unit 3 sets bits 6 and
        // 7, and 6 / 2 is 3.
        while (mask != 0) {
            // Two mask bits per unit.
            const qsizetype candidate = at + __builtin_ctz(mask) / 2;
            if (length <= 2 ||
                std::memcmp(text + candidate + 1, wanted + 1, static_cast<std::size_t>(length - 2) * sizeof(char16_t)) == 0)
                return candidate;
            mask &= mask - 1;
            mask &= mask - 1;
        }
    }
    // Fewer than eight start positions remain, too few for a full load.
    for (; at <= lastStart; ++at)
        if (text[at] == wanted[0] && std::memcmp(text + at, wanted, static_cast<std::size_t>(length) * sizeof(char16_t)) == 0)
            return at;
    return -1;
#else
    return haystack.indexOf(needle, from);
#endif
}

}  // namespace app
