#include "VelistoRestConnector/RestControllerManager.h"

#include "../Helper/RestLog.h"
#include "VelistoRestConnector/AgentControllerRestController.h"
#include "VelistoRestConnector/CallHistoryControllerRestController.h"
#include "VelistoRestConnector/DialplanControllerRestController.h"
#include "VelistoRestConnector/ParticipantControllerRestController.h"
#include "VelistoRestConnector/PhoneBookGlobalControllerRestController.h"
#include "VelistoRestConnector/PhoneBookPrivateControllerRestController.h"
#include "VelistoRestConnector/PushTokenControllerRestController.h"
#include "VelistoRestConnector/SecureMessagingDeviceControllerRestController.h"
#include "VelistoRestConnector/SettingsControllerRestController.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "VelistoRestConnector/SmsControllerRestController.h"
#include "VelistoRestConnector/VoiceMailControllerRestController.h"
#include "VelistoRestConnector/VoipControllerRestController.h"

namespace velisto {

RestControllerManager::RestControllerManager(std::string basePath, AuthToken token, Options options)
    : m_basePath(std::move(basePath)), m_options(std::move(options)), m_refreshToken(std::move(token)) {
    const auto& transport = m_options.transport;
    m_authController = OAuthRestController::create(m_basePath, std::nullopt, transport, m_options.clock);
    // Controllers in their fixed order, which is also the order of the lists.
    m_agent = AgentControllerRestController::create(m_basePath, std::nullopt, transport);
    m_authenticationInfo = AuthenticationInfoControllerRestController::create(m_basePath, std::nullopt, transport);
    m_callHistory = CallHistoryControllerRestController::create(m_basePath, std::nullopt, transport);
    m_dialplan = DialplanControllerRestController::create(m_basePath, std::nullopt, transport);
    m_maintainance = MaintainanceControllerRestController::create(m_basePath, std::nullopt, transport);
    m_participant = ParticipantControllerRestController::create(m_basePath, std::nullopt, transport);
    m_phoneBookGlobal = PhoneBookGlobalControllerRestController::create(m_basePath, std::nullopt, transport);
    m_phoneBookPrivate = PhoneBookPrivateControllerRestController::create(m_basePath, std::nullopt, transport);
    m_pushToken = PushTokenControllerRestController::create(m_basePath, std::nullopt, transport);
    m_secureMessagingDevice = SecureMessagingDeviceControllerRestController::create(m_basePath, std::nullopt, transport);
    m_settings = SettingsControllerRestController::create(m_basePath, std::nullopt, transport);
    m_sip = SipControllerRestController::create(m_basePath, std::nullopt, transport);
    m_sms = SmsControllerRestController::create(m_basePath, std::nullopt, transport);
    m_voiceMail = VoiceMailControllerRestController::create(m_basePath, std::nullopt, transport);
    m_voip = VoipControllerRestController::create(m_basePath, std::nullopt, transport);
    m_allControllers = {m_agent,           m_authenticationInfo, m_callHistory,
                        m_dialplan,        m_maintainance,       m_participant,
                        m_phoneBookGlobal, m_phoneBookPrivate,   m_pushToken,
                        m_secureMessagingDevice, m_settings,     m_sip,
                        m_sms,             m_voiceMail,          m_voip};
    // Every controller talks to the same server with the same trust, so they
    // share one session: one worker thread and one pool of connections
    // instead of one of each per controller, each kept open and idle with its
    // own TLS state between the user's requests.
    platform::HttpTrustOptions trust;
    trust.caFile = transport.caFile;
    auto session = platform::HttpClient::create(std::move(trust));
    m_authController->setSession(session);
    for (const auto& controller : m_allControllers) controller->setSession(session);
    // The version read never needs a token.
    for (const auto& controller : m_allControllers)
        if (controller != m_maintainance) m_controllersWithAuthentication.push_back(controller);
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
        if (!token) return completion(token.error());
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

std::shared_ptr<RestControllerManager> RestControllerManager::with(RestControllerVersion minVersion) {
    return has(minVersion) ? shared_from_this() : nullptr;
}

bool RestControllerManager::has(RestControllerVersion minimumVersion) const {
    // Read afresh each time: the owner updates the stored version after
    // every version read.
    std::shared_ptr<const StoredApiVersionSource> source;
    {
        std::lock_guard lock(m_mutex);
        source = m_storedApiVersion;
    }
    const std::int64_t stored = source && *source ? (*source)() : 0;
    return meetsVersion(stored, minimumVersion);
}

void RestControllerManager::setStoredApiVersionSource(StoredApiVersionSource source) {
    auto shared = std::make_shared<const StoredApiVersionSource>(std::move(source));
    std::lock_guard lock(m_mutex);
    m_storedApiVersion = std::move(shared);
}

}  // namespace velisto
