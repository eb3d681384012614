/*
 * Appends text to a string as a quoted JSON string. Valid UTF-8 beyond ASCII is copied unescaped;
 * quotes, backslashes and bytes below 0x20 are escaped, and bytes that are not valid UTF-8 end the
 * call or become U+FFFD, as the caller chooses.
 */
#include "platform/JsonString.h"

#include "platform/Utf8.h"

namespace platform {

bool appendJsonString(std::string& out, std::string_view text, BadUtf8 bad) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of bytes that need nothing are copied whole.
        std::size_t run = i;
        while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == n) break;
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(p + i, n - i);
            if (length == 0) {
                // A refusal leaves the opening quote and everything before the bad byte in `out`.
                if (bad == BadUtf8::Refuse) return false;
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so the scan resumes at the very next byte and each
                // rejected byte gets its own replacement.
                i += 1;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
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
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.append(escape, sizeof(escape));
        }
        }
        ++i;
    }
    out += '"';
    return true;
}

}  // namespace platform
