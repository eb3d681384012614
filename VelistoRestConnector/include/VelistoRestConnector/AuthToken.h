#pragma once
// The OAuth token as the REST client handles it, and the two claims of the
// access token's payload that size the refresh margin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VelistoRestConnector/WallClock.h"

namespace velisto {

struct AuthToken {
    std::string accessToken;
    std::string tokenType;
    std::string refreshToken;
    Instant expires;
    std::optional<Instant> refreshExpiration;
    std::optional<std::string> sessionState;
    std::optional<std::string> scope;
    std::string clientID;

    // All eight fields; instants compared exactly.
    friend bool operator==(const AuthToken&, const AuthToken&) = default;

    // exp - iat of the access token's payload in seconds, or absent when the
    // access token is no three-part token with a decodable payload.
    std::optional<double> accessTokenLifetime() const;
};

struct TokenInfo {
    std::int64_t exp = 0;
    std::int64_t iat = 0;

    // The payload segment's JSON; absent unless both claims are integers.
    static std::optional<TokenInfo> decode(std::string_view json);
};

}  // namespace velisto
