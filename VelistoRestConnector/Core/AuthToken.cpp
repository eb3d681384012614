#include "VelistoRestConnector/AuthToken.h"

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace velisto {

namespace {

// Standard base64, strict: length a multiple of four, "=" only as the last
// one or two characters, nothing outside the alphabet.
std::optional<std::string> decodeStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                if (!last || k < 2) return std::nullopt;
                ++padding;
                v[k] = 0;
            } else {
                if (padding > 0) return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        const std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        bytes.push_back(static_cast<char>((triple >> 16) & 0xFF));
        if (padding < 2) bytes.push_back(static_cast<char>((triple >> 8) & 0xFF));
        if (padding < 1) bytes.push_back(static_cast<char>(triple & 0xFF));
    }
    return bytes;
}

}  // namespace

std::optional<TokenInfo> TokenInfo::decode(std::string_view json) {
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto claim = [&](const char* key) -> std::optional<std::int64_t> {
        auto found = parsed.find(key);
        if (found == parsed.end()) return std::nullopt;
        if (found->is_number_integer()) return found->get<std::int64_t>();
        return std::nullopt;
    };
    auto exp = claim("exp");
    auto iat = claim("iat");
    if (!exp || !iat) return std::nullopt;
    return TokenInfo{*exp, *iat};
}

std::optional<double> AuthToken::accessTokenLifetime() const {
    std::vector<std::string_view> parts;
    std::string_view rest = accessToken;
    for (;;) {
        auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 3) return std::nullopt;
    std::string payload(parts[1]);
    for (char& c : payload) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    for (int padding = 0; padding <= 4; ++padding) {
        auto bytes = decodeStrictBase64(payload + std::string(padding, '='));
        if (!bytes) continue;
        auto info = TokenInfo::decode(*bytes);
        if (!info) return std::nullopt;
        // In long double so that extreme claims cannot overflow.
        return static_cast<double>(static_cast<long double>(info->exp) - static_cast<long double>(info->iat));
    }
    return std::nullopt;
}

}  // namespace velisto
