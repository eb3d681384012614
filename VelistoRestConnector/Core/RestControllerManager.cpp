#include "VelistoRestConnector/RestControllerManager.h"

#include "../Helper/RestLog.h"

namespace velisto {

RestControllerManager::RestControllerManager(std::string basePath, AuthToken token, Options options)
    : m_basePath(std::move(basePath)), m_options(std::move(options)), m_refreshToken(std::move(token)) {
    const auto& transport = m_options.transport;
    m_authController = OAuthRestController::create(m_basePath, std::nullopt, transport, m_options.clock);
    // Controllers in their fixed order; the other API areas join this list
    // as their controllers are added.
    m_authenticationInfo = AuthenticationInfoControllerRestController::create(m_basePath, std::nullopt, transport);
    m_maintainance = MaintainanceControllerRestController::create(m_basePath, std::nullopt, transport);
    m_allControllers = {m_authenticationInfo, m_maintainance};
    // The version read never needs a token.
    m_controllersWithAuthentication = {m_authenticationInfo};
}

std::shared_ptr<RestControllerManager> RestControllerManager::create(std::string basePath, AuthToken authToken,
                                                                     std::weak_ptr<RestControllerManagerDelegate> delegate,
                                                                     Options options) {
    auto manager = std::shared_ptr<RestControllerManager>(
        new RestControllerManager(std::move(basePath), std::move(authToken), std::move(options)));
    manager->wire(std::move(delegate));
    return manager;
}

void RestControllerManager::wire(std::weak_ptr<RestControllerManagerDelegate> delegate) {
    setDelegate(std::move(delegate));
    auto self = shared_from_this();
    for (const auto& controller : m_controllersWithAuthentication)
        controller->setAuthenticationDelegate(std::weak_ptr<BaseRestControllerAuthenticationDelegate>(self));
    for (const auto& controller : m_allControllers)
        controller->setDelegate(std::weak_ptr<BaseRestControllerDelegate>(self));
}

void RestControllerManager::requestToken(const std::string& username, const std::string& password,
                                         const std::string& basePath, const std::string& clientID,
                                         TokenCompletion completion, Options options) {
    auto controller = OAuthRestController::create(basePath, std::nullopt, options.transport, options.clock);
    // The completion keeps the controller (and its session) alive until the
    // answer is in.
    controller->requestAuthToken(username, password, clientID, makeUpperUuid(),
                                 [controller, completion = std::move(completion)](RestResult<AuthToken> result) mutable {
                                     auto done = std::move(completion);
                                     controller.reset();
                                     done(std::move(result));
                                 });
}

std::weak_ptr<RestControllerManagerDelegate> RestControllerManager::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void RestControllerManager::setDelegate(std::weak_ptr<RestControllerManagerDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

AuthToken RestControllerManager::refreshToken() const {
    std::lock_guard lock(m_mutex);
    return m_refreshToken;
}

void RestControllerManager::setRefreshToken(AuthToken token) {
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = !(m_refreshToken == token);
        m_refreshToken = token;
    }
    if (!changed) return;
    if (auto delegate = this->delegate().lock()) delegate->didUpdateOAuthToken(*this, token);
}

std::shared_ptr<BaseRestController> RestControllerManager::restControllerWithAuthentication() const {
    return m_controllersWithAuthentication.empty() ? nullptr : m_controllersWithAuthentication.front();
}

void RestControllerManager::deleteToken(RestCompletion<Unit> completion) {
    auto self = shared_from_this();
    getToken(false, [self, completion = std::move(completion)](RestResult<AuthToken> token) {
        if (!token) return completion(token.failure());
        self->m_authController->deleteToken(token.value(), completion);
    });
}

void RestControllerManager::authenticate(BaseRestController&, bool forceReloadToken, TokenCompletion completion) {
    getToken(forceReloadToken, std::move(completion));
}

void RestControllerManager::didFailTaskWithError(BaseRestController& controller, const BaseRestControllerError& error,
                                                 const std::optional<UrlRequest>& request) {
    if (auto delegate = this->delegate().lock()) delegate->didFailTaskWithError(*this, error, request, controller);
}

void RestControllerManager::didFinishRequestWithoutError(BaseRestController&, const std::optional<UrlRequest>&) {
    if (auto delegate = this->delegate().lock()) delegate->successfullyFinishedHTTPRequest(*this);
}

}  // namespace velisto
