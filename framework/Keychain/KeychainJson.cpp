#include "KeychainJson.h"

namespace framework::keychainjson {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string typeError(const char* key, const char* wanted) {
    return std::string("member \"") + key + "\" is not " + wanted;
}
}  // namespace

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            v[k] = valueOf(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    return out;
}

void expectObject(const json& value, const char* what) {
    if (!value.is_object()) throw DecodingError(std::string(what) + " is not a JSON object");
}

const json& required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError(std::string("member \"") + key + "\" is missing");
    if (it->is_null()) throw DecodingError(std::string("member \"") + key + "\" is null");
    return *it;
}

std::string requiredString(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) throw DecodingError(typeError(key, "a string"));
    return v.get<std::string>();
}

std::int64_t requiredInteger(const json& object, const char* key) {
    const json& v = required(object, key);
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
        return v.get<std::int64_t>();
    }
    throw DecodingError(typeError(key, "an integer"));
}

double requiredNumber(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_number()) throw DecodingError(typeError(key, "a number"));
    return v.get<double>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw DecodingError(typeError(key, "a string"));
    return it->get<std::string>();
}

std::optional<double> optionalNumber(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw DecodingError(typeError(key, "a number"));
    return it->get<double>();
}

std::optional<std::vector<std::uint8_t>> optionalBytes(const json& object, const char* key) {
    auto text = optionalString(object, key);
    if (!text) return std::nullopt;
    auto bytes = base64Decode(*text);
    if (!bytes) throw DecodingError(std::string("member \"") + key + "\" is not Base64 data");
    return bytes;
}

}  // namespace framework::keychainjson
