/*
 * Sorts a REST error into the reason shown to the user, and turns that reason into a localized
 * sentence. The error's case decides first, then the transport code or HTTP status; the login step
 * matters for the status alone.
 */
#include "app/Service/LoginFailure.h"

#include "VelistoRestConnector/BaseRestControllerError.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

using velisto::BaseRestControllerError;
using velisto::UnderlyingError;

// libcurl's numbers of the failures of a secure connection: handshake (35),
// client certificate (58), cipher (59), peer verification (60), CA file
// (77), issuer (83), pinned key (90), certificate status (91).
bool isTLSFailure(int curlCode) {
    switch (curlCode) {
        case 35: case 58: case 59: case 60: case 77: case 83: case 90: case 91: return true;
        default: return false;
    }
}

}  // namespace

LoginFailure loginFailureOf(const BaseRestControllerError& error, bool tokenStep) {
    using C = BaseRestControllerError::Case;
    switch (error.kind()) {
        case C::underlying: {
            // Dereferenced without a check, so an error of this case must carry its underlying
            // value; the HTTP case below relies on the same.
            const auto& under = *error.underlyingValue();
            switch (under.domain) {
                case UnderlyingError::Domain::transport:
                    // For example, code 60 (peer verification) gives tlsRefused, while 6 (name
                    // lookup) and 28 (time-out) give noAnswer.
                    return isTLSFailure(under.code) ? LoginFailure::tlsRefused : LoginFailure::noAnswer;
                case UnderlyingError::Domain::insecureTransport: return LoginFailure::tlsRefused;
                case UnderlyingError::Domain::coding: return LoginFailure::notPBX;
                case UnderlyingError::Domain::other: return LoginFailure::noAnswer;
            }
            // Reached for a domain value outside the listed ones, since the inner switch has no
            // default.
            return LoginFailure::noAnswer;
        }
        case C::invalid: return LoginFailure::refusedLogin;
        case C::http: {
            // The step changes the meaning of the same status: 401 at the password grant is
            // refusedLogin, at the server check it is notPBX. A 500 is notPBX at both.
            const int code = error.httpValue()->code;
            // Any other status, a failing server's too, is not an answer of
            // the telephone system's API.
            if (tokenStep && (code == 400 || code == 401 || code == 403)) return LoginFailure::refusedLogin;
            return LoginFailure::notPBX;
        }
        case C::malformedURL:
        case C::missingBasePath: return LoginFailure::noAnswer;
        default: return LoginFailure::notPBX;
    }
}

std::string loginFailureText(LoginFailure failure) {
    using framework::L10n;
    switch (failure) {
        case LoginFailure::none: return {};
        case LoginFailure::noAnswer: return L10n::loginServerNoAnswer();
        case LoginFailure::tlsRefused: return L10n::loginServerNotTrusted();
        case LoginFailure::notPBX: return L10n::loginServerNotPbx();
        case LoginFailure::refusedLogin: return L10n::usernameOrPasswordIncorrect();
        case LoginFailure::notStored: return L10n::loginNotStored();
    }
    // Covers a value outside the enumeration; the switch names the known ones without a default,
    // so a compiler can warn when a new one lacks its text.
    return {};
}

}  // namespace app
