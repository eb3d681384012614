#include "VelistoRestConnector/PercentEncoding.h"

namespace velisto {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isQueryKept(unsigned char c) {
    if (isUnreserved(c)) return true;
    switch (c) {
        case '!': case '$': case '\'': case '(': case ')': case '*': case ',': case ';':
        case ':': case '@': case '/': case '?':
            return true;
        default:
            return false;
    }
}

template <class Keep>
std::string encode(std::string_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace

std::string percentEncodePathSegment(std::string_view text) { return encode(text, isUnreserved); }

std::string percentEncodeQueryComponent(std::string_view text) { return encode(text, isQueryKept); }

std::string encodeQuery(const QueryItems& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        if (!value) continue;
        if (!query.empty()) query.push_back('&');
        query += percentEncodeQueryComponent(name);
        query.push_back('=');
        query += percentEncodeQueryComponent(*value);
    }
    return query;
}

}  // namespace velisto
