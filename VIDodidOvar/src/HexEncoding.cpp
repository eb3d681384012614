/*
 * Converts bytes to lowercase hex, high digit first, and reads hex text back leniently.
 */
#include "VIDodidOvar/HexEncoding.h"

namespace vidodidovar {
namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hexEncodedString(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

std::optional<Bytes> hexadecimal(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 2);
    std::size_t i = 0;
    // Characters that are not hex digits are skipped, and a digit without a partner becomes a byte
    // of its own: "1g2f" gives 0x01 and 0x2f.
    while (i < text.size()) {
        int high = digitValue(text[i]);
        if (high < 0) {
            ++i;
            continue;
        }
        int low = i + 1 < text.size() ? digitValue(text[i + 1]) : -1;
        if (low < 0) {
            out.push_back(static_cast<std::uint8_t>(high));
            i += 1;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + low));
            i += 2;
        }
    }
    // Empty text and text without any hex digit both end here, so a returned value holds at least
    // one byte.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace vidodidovar
