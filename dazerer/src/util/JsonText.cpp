/*
 * Appends text to out as a quoted JSON string, escaping what JSON requires and copying multi-byte
 * characters unchanged once utf8SequenceLength has accepted them. On malformed UTF-8 it returns
 * false with the opening quote and the text so far left in out, so the caller has to discard them.
 */
#include "dazerer/util/JsonText.h"

#include "dazerer/util/JsonScanner.h"

namespace duzi {

bool appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const size_t length = utf8SequenceLength(p + i, n - i);
            if (length == 0) {
                return false;
            }
            out.append(text.data() + i, length);
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
    return true;
}

} // namespace duzi
