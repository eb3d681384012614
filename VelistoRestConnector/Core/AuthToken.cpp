#include "VelistoRestConnector/AuthToken.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "platform/Base64.h"

namespace velisto {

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
        auto bytes = platform::base64Decode(payload + std::string(padding, '='));
        if (!bytes) continue;
        auto info = TokenInfo::decode(std::string(bytes->begin(), bytes->end()));
        if (!info) return std::nullopt;
        // In long double so that extreme claims cannot overflow.
        return static_cast<double>(static_cast<long double>(info->exp) - static_cast<long double>(info->iat));
    }
    return std::nullopt;
}

}  // namespace velisto
