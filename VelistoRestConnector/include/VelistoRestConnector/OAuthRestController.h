#pragma once
// Client of the PBX's OAuth token service: the password grant (log-in), the
// refresh grant and the revocation of a token.
//
// The two grants do not travel the common pipeline: they carry a form body,
// no Authorization header, are never re-authenticated and report nothing to
// the delegate. Neither grant is sent over plain http to a non-loopback host
// (the form carries the password or the refresh token): that fails at once
// with an insecureTransport error. Nothing logged here holds a password or
// a token.

#include <memory>
#include <string>

#include "VelistoRestConnector/BaseRestController.h"

namespace velisto {

// The token endpoint below the base path.
inline constexpr const char* kOAuthTokenPath = "/oauth/token";
// The revocation endpoint below the base path.
inline constexpr const char* kOAuthRevocationPath = "/api/v1/oauth-token";

class OAuthRestController : public BaseRestController {
public:
    // The password-grant credentials.
    struct UsrPsw {
        std::string username;
        std::string password;
        std::string deviceID;
        std::string clientID;
    };

    static std::shared_ptr<OAuthRestController> create(std::string basePath,
                                                       std::optional<SSLPinningInformation> pinning = std::nullopt,
                                                       RestTransportOptions transport = {},
                                                       std::shared_ptr<WallClock> clock = WallClock::system());

    // Password grant; a 401 answer becomes `invalid` with the user name.
    void requestAuthToken(const std::string& username, const std::string& password, const std::string& clientID,
                          const std::string& deviceID, TokenCompletion completion);
    // Refresh grant with the token's refresh token and client id.
    void requestAuthToken(const AuthToken& token, TokenCompletion completion);
    // The shared sender of both grants (no credential mapping here).
    void requestAuthToken(const of2<AuthToken, UsrPsw>& grant, TokenCompletion completion);
    // Revokes the token on the server (DELETE with the token as bearer).
    void deleteToken(const AuthToken& token, RestCompletion<Unit> completion);

    const std::shared_ptr<WallClock>& clock() const { return m_clock; }

protected:
    OAuthRestController(std::string basePath, std::optional<SSLPinningInformation> pinning,
                        RestTransportOptions transport, std::shared_ptr<WallClock> clock);

private:
    std::shared_ptr<WallClock> m_clock;
};

// application/x-www-form-urlencoded text of the fields in order, every name
// and value percent-encoded (only A-Z a-z 0-9 - . _ ~ kept).
std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace velisto
