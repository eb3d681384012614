/*
 * Converts login tokens between the stored form and the REST client's form. The two public
 * functions mirror each other, and the two helpers carry the dates across by adding or subtracting
 * the same offset. Absent refresh expirations stay absent in both directions.
 */
#include "app/Service/AuthTokenConversion.h"

namespace app {
namespace {

// With an offset of N, a stored date of 100 becomes the instant N + 100, and tokenDate turns that
// back into 100.
velisto::Instant instant(const framework::TokenDate& date) {
    return velisto::Instant(std::chrono::duration<double>(date.secondsSinceReferenceDate + framework::kReferenceDateOffset));
}

framework::TokenDate tokenDate(const velisto::Instant& instant) {
    return {instant.time_since_epoch().count() - framework::kReferenceDateOffset};
}

}  // namespace

velisto::AuthToken authToken(const framework::VelistoAuthToken& stored) {
    velisto::AuthToken token;
    token.accessToken = stored.accessToken;
    token.tokenType = stored.tokenType;
    token.refreshToken = stored.refreshToken;
    token.expires = instant(stored.expires);
    if (stored.refreshExpiration) token.refreshExpiration = instant(*stored.refreshExpiration);
    token.sessionState = stored.sessionState;
    token.scope = stored.scope;
    // The REST form has no absent state here, so a missing client ID travels as an empty string
    // and storedToken maps empty back to absent.
    token.clientID = stored.clientID.value_or("");
    return token;
}

framework::VelistoAuthToken storedToken(const velisto::AuthToken& token) {
    framework::VelistoAuthToken stored;
    stored.accessToken = token.accessToken;
    stored.tokenType = token.tokenType;
    stored.refreshToken = token.refreshToken;
    stored.expires = tokenDate(token.expires);
    if (token.refreshExpiration) stored.refreshExpiration = tokenDate(*token.refreshExpiration);
    stored.sessionState = token.sessionState;
    stored.scope = token.scope;
    if (!token.clientID.empty()) stored.clientID = token.clientID;
    return stored;
}

}  // namespace app
