#include <framework/Models/VelistoAuthToken.h>

#include "../Keychain/KeychainJson.h"
#include "VelistoAuthTokenJson.h"

namespace framework {
namespace {

double referenceSeconds(TokenDate date) { return date.secondsSinceReferenceDate; }
TokenDate fromReferenceSeconds(double seconds) { return TokenDate{seconds}; }

}  // namespace

nlohmann::json velistoAuthTokenToJson(const VelistoAuthToken& token) {
    nlohmann::json object = {
        {"accessToken", token.accessToken},
        {"tokenType", token.tokenType},
        {"refreshToken", token.refreshToken},
        {"expires", referenceSeconds(token.expires)},
    };
    if (token.refreshExpiration) object["refreshExpiration"] = referenceSeconds(*token.refreshExpiration);
    if (token.sessionState) object["sessionState"] = *token.sessionState;
    if (token.scope) object["scope"] = *token.scope;
    if (token.clientID) object["clientID"] = *token.clientID;
    return object;
}

VelistoAuthToken velistoAuthTokenFromJson(const nlohmann::json& object) {
    using namespace keychainjson;
    expectObject(object, "token");
    VelistoAuthToken token;
    token.accessToken = requiredString(object, "accessToken");
    token.tokenType = requiredString(object, "tokenType");
    token.refreshToken = requiredString(object, "refreshToken");
    token.expires = fromReferenceSeconds(requiredNumber(object, "expires"));
    if (auto v = optionalNumber(object, "refreshExpiration")) token.refreshExpiration = fromReferenceSeconds(*v);
    token.sessionState = optionalString(object, "sessionState");
    token.scope = optionalString(object, "scope");
    token.clientID = optionalString(object, "clientID");
    return token;
}

std::string VelistoAuthToken::toJSON() const { return velistoAuthTokenToJson(*this).dump(); }

platform::Result<VelistoAuthToken> VelistoAuthToken::fromJSON(std::string_view json) {
    try {
        return velistoAuthTokenFromJson(nlohmann::json::parse(json));
    } catch (const std::exception& e) {
        return platform::Error{0, e.what()};
    }
}

}  // namespace framework
