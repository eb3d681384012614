#pragma once
// The stored and transferable form of the OAuth token of the REST login.
// Dates are kept as in their JSON form, seconds since 2001-01-01 UTC, so a
// stored token reads back bit for bit.

#include <chrono>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace framework {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double kReferenceDateOffset = 978307200.0;

struct TokenDate {
    double secondsSinceReferenceDate = 0;

    static TokenDate fromSystemTime(std::chrono::system_clock::time_point time) {
        return {std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceDateOffset};
    }
    std::chrono::system_clock::time_point systemTime() const {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(secondsSinceReferenceDate + kReferenceDateOffset)));
    }
    bool operator==(const TokenDate&) const = default;
};

struct VelistoAuthToken {
    std::string accessToken;
    std::string tokenType;
    std::string refreshToken;
    TokenDate expires;
    std::optional<TokenDate> refreshExpiration;
    std::optional<std::string> sessionState;
    std::optional<std::string> scope;
    std::optional<std::string> clientID;

    bool operator==(const VelistoAuthToken&) const = default;

    // Compact JSON object; absent optionals are left out.
    std::string toJSON() const;
    // Fails when a required member is missing, null or of the wrong type.
    static platform::Result<VelistoAuthToken> fromJSON(std::string_view json);
};

}  // namespace framework
