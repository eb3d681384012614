#pragma once
// The records of the watch link: the watch's request and the reply, as the
// JSON both sides agree on. Values; any thread. Decoding reads at most
// kMaxWatchMessageSize bytes and fails as a whole on a missing or mistyped
// required field, naming the field (never the message's text).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/Models/VelistoAuthToken.h"
#include "platform/Result.h"

namespace framework {

inline constexpr std::size_t kMaxWatchMessageSize = 64 * 1024;

struct OAuthRequest {
    bool operator==(const OAuthRequest&) const = default;
};

struct WatchPushTokenInfo {
    std::string appID;
    std::string deviceID;
    bool operator==(const WatchPushTokenInfo&) const = default;
};

struct OAuthResponse {
    VelistoAuthToken token;
    std::string basePath;
    std::optional<WatchPushTokenInfo> pushInfo;
    bool operator==(const OAuthResponse&) const = default;
};

struct ExchangeError {
    std::string text;
    bool operator==(const ExchangeError&) const = default;
};

// From the watch.
struct WatchToIOSExchangeFormat {
    std::optional<OAuthRequest> oauthRequest;
    std::optional<ExchangeError> error;

    static WatchToIOSExchangeFormat withErrorMessage(std::string text) { return {std::nullopt, ExchangeError{std::move(text)}}; }
    std::string toJSON() const;
    static platform::Result<WatchToIOSExchangeFormat> fromJSON(std::string_view json);
    bool operator==(const WatchToIOSExchangeFormat&) const = default;
};

// To the watch.
struct iOSToWatchExchangeFormat {
    std::optional<OAuthResponse> oAuthToken;
    std::optional<ExchangeError> error;

    static iOSToWatchExchangeFormat withErrorMessage(std::string text) { return {std::nullopt, ExchangeError{std::move(text)}}; }
    std::string toJSON() const;
    static platform::Result<iOSToWatchExchangeFormat> fromJSON(std::string_view json);
    bool operator==(const iOSToWatchExchangeFormat&) const = default;
};

// The reply this desktop gives a watch message: it hands out no token, so
// every reply is an error ("missing request", "not logged in ", or what
// made the message undecodable).
iOSToWatchExchangeFormat replyToWatchMessage(std::string_view json);

}  // namespace framework
