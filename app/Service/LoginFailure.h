#pragma once
// Why a login at a server failed, told apart so the user is sent to the
// thing that is wrong: the address, the server's certificate or the password.

#include <string>

namespace velisto {
class BaseRestControllerError;
}

namespace app {

enum class LoginFailure {
    none,
    noAnswer,      // no connection, no name lookup, a time-out or a closed link
    tlsRefused,    // no trusted secure connection (certificate, handshake, plain http)
    notPBX,        // an answer, but not the telephone system's API
    refusedLogin,  // the server refused the user name or password
    notStored,     // the login succeeded but could not be kept on this computer
};

// The failure of the server check (`tokenStep` false) or of the password
// grant (`tokenStep` true).
LoginFailure loginFailureOf(const velisto::BaseRestControllerError& error, bool tokenStep);

// The sentence the user reads for `failure` (none gives an empty text).
std::string loginFailureText(LoginFailure failure);

}  // namespace app
