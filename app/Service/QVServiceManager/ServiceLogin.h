#pragma once
// The service object's login: the check that a server is a compatible PBX,
// the password grant, and the storing of the login that makes the REST
// manager. The service object owns it and reaches it through login().

#include <cstdint>
#include <functional>
#include <string>

#include "VelistoRestConnector/AuthToken.h"
#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"
#include "app/Service/LoginFailure.h"
#include "platform/Result.h"

namespace app {

class QVServiceManager;

class ServiceLogin {
public:
    struct ValidationResult {
        std::string path;  // the server text without scheme prefixes and one trailing "/"
        bool isValid = false;
        std::int64_t restVersion = -1;
        LoginFailure failure = LoginFailure::none;  // why it is not valid
        bool operator==(const ValidationResult&) const = default;
    };
    static constexpr const char* kOAuthClientID = "app";
    static constexpr const char* kInvalidServerText =
        "Bitte geben Sie einen kompatiblen Server adresee an oder überprüfen Sie die Adresse";
    static constexpr const char* kWrongCredentialsText = "Bitte überprüfen Sie Username/Passwort";

    // `owner` outlives this object (it holds it).
    explicit ServiceLogin(QVServiceManager& owner) : owner_(owner) {}
    ServiceLogin(const ServiceLogin&) = delete;
    ServiceLogin& operator=(const ServiceLogin&) = delete;

    // The server text as stored: every "https://" and "http://" removed, then
    // one trailing "/" dropped.
    static std::string cleanServerText(std::string server);
    // Asks the server's version endpoint (no token); the completion runs
    // once, on the REST client's thread, or on the main queue with an
    // invalid result when the environment's validation time-out passes first.
    void validateServer(const std::string& server, std::function<void(ValidationResult)> completion);
    // Validates, obtains a token with the password grant and stores the
    // login; the completion runs exactly once, with an error holding one of
    // the two texts above on failure and, as its code, the LoginFailure.
    void trySetServer(const std::string& server, const std::string& username, const std::string& password,
                      std::function<void(platform::Result<void>)> completion);
    void requestRESTAuth(const std::string& server, const std::string& username, const std::string& password,
                         std::int64_t apiVersion, velisto::TokenCompletion completion);
    void fetchRESTToken(const velisto::RestResult<velisto::AuthToken>& token, const std::string& server,
                        const std::string& password, std::int64_t apiVersion, std::function<void(bool)> completion);
    // The server version text of a version answer, or the answer's error.
    static void handleServerVersionResult(const velisto::RestResult<velisto::VersionResponseDTO>& result,
                                          std::function<void(velisto::RestResult<std::string>)> completion);

private:
    QVServiceManager& owner_;
};

}  // namespace app
