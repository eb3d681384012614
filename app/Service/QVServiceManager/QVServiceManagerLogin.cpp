#include "QVLogging/Logger.h"
#include "VIDodidOvar/Endpoint.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "app/Service/AuthTokenConversion.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceLogin.h"
#include "app/Service/ServerKind.h"
#include "app/Service/SimpleError.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"
#include "platform/OnceCallable.h"

namespace app {
namespace {

void removeAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// The failure's text for callers that show it, and its kind as the code.
platform::Error failed(const char* text, LoginFailure failure) {
    auto error = SimpleError::withMessage(text).error();
    error.code = static_cast<int>(failure);
    return error;
}

std::string printed(const ServiceLogin::ValidationResult& result) {
    return "ValidationResult(path: \"" + result.path + "\", isValid: " + (result.isValid ? "true" : "false") +
           ", restVersion: " + std::to_string(result.restVersion) +
           ", failure: " + std::to_string(static_cast<int>(result.failure)) + ")";
}

}  // namespace

std::string ServiceLogin::cleanServerText(std::string server) {
    removeAll(server, "https://");
    removeAll(server, "http://");
    if (!server.empty() && server.back() == '/') server.pop_back();
    return server;
}

void ServiceLogin::validateServer(const std::string& server, std::function<void(ValidationResult)> completion) {
    const std::string path = cleanServerText(server);
    auto controller = velisto::MaintainanceControllerRestController::create(owner_.restBasePath(path), std::nullopt,
                                                                            owner_.env_.restOptions.transport);
    // Whichever comes first, the answer or the time-out, completes; the
    // controller lives until its answer arrives.
    auto once = std::make_shared<platform::OnceCallable<ValidationResult>>(std::move(completion));
    controller->get([controller, path, once](velisto::RestResult<velisto::VersionResponseDTO> answer) {
        if (answer) {
            once->call({path, true, answer.value().apiVersion});
        } else {
            once->call({path, false, -1, loginFailureOf(answer.error(), false)});
        }
    });
    platform::MainQueue::asyncAfter(owner_.env_.validationTimeout,
                                    [once, path] { once->call({path, false, -1, LoginFailure::noAnswer}); });
}

void ServiceLogin::trySetServer(const std::string& server, const std::string& username,
                                const std::string& password,
                                std::function<void(platform::Result<void>)> completion) {
    std::weak_ptr<QVServiceManager> weakSelf = owner_.weak_from_this();
    validateServer(server, [weakSelf, username, password, completion](ValidationResult validation) {
        auto self = weakSelf.lock();
        if (!self) return completion(failed(kInvalidServerText, LoginFailure::noAnswer));
        self->log().info(std::string("Did Validate Server. Is Valid ") + (validation.isValid ? "true" : "false"));
        if (!validation.isValid) {
            self->log().error("Not valid " + printed(validation));
            return completion(failed(kInvalidServerText, validation.failure));
        }
        writeServerKind(*self->env_.standardDefaults, ServerKind::rest);
        (void)self->keychain().setDisplayUsername(username);
        self->login().requestRESTAuth(
            validation.path, username, password, validation.restVersion,
            [weakSelf, validation, password, completion](velisto::RestResult<velisto::AuthToken> token) {
                auto self = weakSelf.lock();
                if (!self) return completion(failed(kWrongCredentialsText, LoginFailure::noAnswer));
                const LoginFailure refused =
                    token ? LoginFailure::notStored : loginFailureOf(token.error(), true);
                self->login().fetchRESTToken(token, validation.path, password, validation.restVersion,
                                     [weakSelf, completion, refused](bool stored) {
                                         auto self = weakSelf.lock();
                                         if (!self) return completion(failed(kWrongCredentialsText, refused));
                                         self->log().info(std::string("Did save new Server with success ") +
                                                          (stored ? "true" : "false"));
                                         if (!stored) return completion(failed(kWrongCredentialsText, refused));
                                         writeServerKind(*self->env_.standardDefaults, ServerKind::rest);
                                         self->sharedDefaults().resetValueAskingForSIPAndSiri();
                                         self->log().info("Try requesting Auth Via OAuth");
                                         completion({});
                                     });
            });
    });
}

void ServiceLogin::requestRESTAuth(const std::string& server, const std::string& username,
                                   const std::string& password, std::int64_t, velisto::TokenCompletion completion) {
    owner_.log().info(".");
    auto logger = owner_.env_.logger;
    velisto::RestControllerManager::requestToken(
        username, password, owner_.restBasePath(server), kOAuthClientID,
        [logger, completion](velisto::RestResult<velisto::AuthToken> result) {
            if (result) {
                logger->info("Did Load Token");
            } else {
                // The description never holds the password.
                logger->error("Error in requestin OAuth token for Rest " + result.error().description());
            }
            completion(std::move(result));
        },
        owner_.env_.restOptions);
}

void ServiceLogin::fetchRESTToken(const velisto::RestResult<velisto::AuthToken>& token, const std::string& server,
                                  const std::string& password, std::int64_t apiVersion,
                                  std::function<void(bool)> completion) {
    owner_.log().info(std::string("Did Load OAuth with success ") + (token ? "true" : "false"));
    if (!token) {
        owner_.log().error("Login with given credentials failed " + token.error().description());
        return completion(false);
    }
    owner_.sharedDefaults().restControllerManagerVersion.setWrappedValue(apiVersion);
    const auto login = std::make_shared<framework::RESTUserData>(server, storedToken(token.value()));
    if (!owner_.keychain().updateRestUserData(login).ok()) {
        // Without a stored login the next start would reset everything.
        owner_.log().error("Login could not be stored in the keychain");
        return completion(false);
    }
    (void)owner_.keychain().setUserPassword(password);
    owner_.sharedDefaults().resetValueAskingForSIPAndSiri();
    // The login just stored is the service's: neither read back nor made
    // into a second REST manager.
    owner_.adoptLogin(login);
    if (owner_.env_.chatService) owner_.env_.chatService->resetCachedLists();
    if (owner_.hasValidCredentials() && owner_.restControllerManager()) owner_.loadAndCacheAuthInfo([](auto) {});
    completion(true);
}

void ServiceLogin::handleServerVersionResult(const velisto::RestResult<velisto::VersionResponseDTO>& result,
                                             std::function<void(velisto::RestResult<std::string>)> completion) {
    if (result) return completion(result.value().serverVersion);
    completion(result.error());
}

}  // namespace app
