#include "QVLogging/Logger.h"
#include "VelistoRestConnector/OAuthRestController.h"
#include "app/Service/AuthTokenConversion.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "pjsipkit/UUID.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

velisto::BaseRestControllerError simpleError(const char* message) {
    return velisto::BaseRestControllerError::underlying({velisto::UnderlyingError::Domain::other, 0, message});
}

std::string newDeviceID() { return sip::UUID::random().toString(); }

}  // namespace

void QVServiceManager::didUpdateOAuthToken(velisto::RestControllerManager&, const velisto::AuthToken& token) {
    log().info(".");
    if (!keychain().updateOAuthToken(storedToken(token)).ok()) log().error("New OAuth token could not be stored");
}

void QVServiceManager::recoveryForToken(velisto::RestControllerManager&, const velisto::AuthToken& token,
                                        const velisto::BaseRestControllerError& error,
                                        const std::shared_ptr<velisto::OAuthRestController>& authController,
                                        velisto::TokenCompletion completion) {
    using Case = velisto::BaseRestControllerError::Case;
    if (error.kind() == Case::refreshTokenRejected && error.rejectedValue() != nullptr) {
        log().error(error.rejectedValue()->description());
    } else if (error.kind() == Case::refreshTokenExpired) {
        log().error(error.description());
    } else {
        log().error("👻 Will not Recover Token with from error " + error.description());
        return completion(error);
    }
    const auto user = keychain().displayUsername();
    if (!user) return completion(simpleError(kMissingUsernameText));
    const std::string clientID = token.clientID;
    const auto password = keychain().userPassword();
    if (!password || password->empty()) return recoveryWithUI(authController, *user, clientID, std::move(completion));

    log().info("👻 Will Try Requesting OAuth Token wiht usr/psw. OAuth Refresh Token is Not Valid");
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    const std::string username = *user;
    authController->requestAuthToken(
        username, *password, clientID, newDeviceID(),
        [weakSelf, authController, username, clientID, completion](velisto::RestResult<velisto::AuthToken> result) {
            if (result) return completion(std::move(result));
            auto self = weakSelf.lock();
            if (!self) return completion(std::move(result));
            self->recoveryWithUI(authController, username, clientID, completion);
        });
}

void QVServiceManager::recoveryWithUI(const std::shared_ptr<velisto::OAuthRestController>& authController,
                                      const std::string& user, const std::string& clientID,
                                      velisto::TokenCompletion completion) {
    log().info("👻 Will Try asking User for Password. Saved Password is not Valid and OAuth Refresh Token is Not Valid");
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    platform::MainQueue::async([weakSelf, authController, user, clientID, completion] {
        auto self = weakSelf.lock();
        auto page = self ? self->env_.passwordPage : nullptr;
        if (!page || !page->canPresent()) return completion(simpleError(kCannotShowUIText));
        page->askForPassword([weakSelf, authController, user, clientID, completion](std::optional<std::string> entered) {
            if (!entered || entered->empty()) return completion(simpleError(kNoPasswordText));
            const std::string password = *entered;
            authController->requestAuthToken(
                user, password, clientID, newDeviceID(),
                [weakSelf, password, completion](velisto::RestResult<velisto::AuthToken> result) {
                    if (result) {
                        if (auto self = weakSelf.lock()) {
                            self->log().info("👻 Updating UserPassword after entered by user and got new token");
                            (void)self->keychain().setUserPassword(password);
                        }
                    }
                    completion(std::move(result));
                });
        });
    });
}

std::optional<velisto::AuthToken> QVServiceManager::injectedAuthTokenBeforeRefresh(velisto::RestControllerManager&) {
    log().info("👻");
    const auto stored = keychain().restUserData(true);
    if (!stored) return std::nullopt;
    return authToken(stored->oAuthToken);
}

}  // namespace app
