#include "VIDodidOvar/TextComponents.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace vidodidovar {
namespace {

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};
struct BreakCloser {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// Byte offsets of every grapheme boundary, 0 and text.size() included.
// Falls back to code-point boundaries if ICU cannot open an iterator.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<UBreakIterator, BreakCloser> it;
    if (U_SUCCESS(status)) it.reset(ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(it.get(), ut.get(), &status);
    if (U_SUCCESS(status)) {
        // With a UTF-8 UText the iterator reports native (byte) offsets.
        for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
            out.push_back(static_cast<std::size_t>(b));
        }
        return out;
    }
    out.push_back(0);
    for (std::size_t i = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
    }
    out.push_back(text.size());
    return out;
}

}  // namespace

std::vector<std::string> components(std::string_view text, std::int64_t maxLength) {
    std::vector<std::string> pieces;
    if (text.empty() || maxLength < 1) return pieces;
    const std::vector<std::size_t> b = boundaries(text);
    const std::size_t characters = b.size() - 1;
    const auto m = static_cast<std::uint64_t>(maxLength);
    for (std::size_t start = 0; start < characters; start = (characters - start > m) ? start + m : characters) {
        std::size_t end = (characters - start > m) ? start + m : characters;
        pieces.emplace_back(text.substr(b[start], b[end] - b[start]));
    }
    return pieces;
}

}  // namespace vidodidovar
