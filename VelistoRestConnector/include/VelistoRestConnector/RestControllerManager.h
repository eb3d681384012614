#pragma once
// The one object through which the system talks to the PBX's REST API: it
// holds one controller per API area on one base path, supplies them with a
// valid bearer token (refreshing it at most once at a time), tells its
// delegate of every new token and of every finished or failed request, and
// offers the password log-in and the log-out.
//
// A refresh the server refuses goes to the delegate's recovery hook. The
// hook runs without the token lock held, so a recovery that waits for the
// user does not hold up every other request: while it runs, callers that
// would need a refresh fail at once with the refresh's error, and a hook
// that asks this manager for a token gets an answer instead of waiting on
// itself.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/AsyncLock.h"
#include "VelistoRestConnector/AuthToken.h"
#include "VelistoRestConnector/AuthenticationInfoControllerRestController.h"
#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "VelistoRestConnector/OAuthRestController.h"

namespace velisto {

class RestControllerManager;

class RestControllerManagerDelegate {
public:
    virtual ~RestControllerManagerDelegate() = default;
    // Every token change; called while the token lock is held: persist, do
    // not ask the manager for a token here.
    virtual void didUpdateOAuthToken(RestControllerManager&, const AuthToken&) = 0;
    virtual void successfullyFinishedHTTPRequest(RestControllerManager&) {}
    virtual void didFailTaskWithError(RestControllerManager&, const BaseRestControllerError&,
                                      const std::optional<UrlRequest>&, BaseRestController&) {}
    // A refresh failed: return a new token (log in again) or an error,
    // through the completion, exactly once.
    virtual void recoveryForToken(RestControllerManager&, const AuthToken& token, const BaseRestControllerError& error,
                                  const std::shared_ptr<OAuthRestController>& authController,
                                  TokenCompletion completion) = 0;
    // A fresher token to refresh from (only used for that refresh).
    virtual std::optional<AuthToken> injectedAuthTokenBeforeRefresh(RestControllerManager&) { return std::nullopt; }
};

class RestControllerManager final : public BaseRestControllerDelegate,
                                    public BaseRestControllerAuthenticationDelegate,
                                    public std::enable_shared_from_this<RestControllerManager> {
public:
    struct Options {
        RestTransportOptions transport;
        std::shared_ptr<WallClock> clock = WallClock::system();
    };

    // Builds the controllers; sends nothing, checks nothing.
    static std::shared_ptr<RestControllerManager> create(std::string basePath, AuthToken authToken,
                                                         std::weak_ptr<RestControllerManagerDelegate> delegate,
                                                         Options options);
    static std::shared_ptr<RestControllerManager> create(std::string basePath, AuthToken authToken,
                                                         std::weak_ptr<RestControllerManagerDelegate> delegate) {
        return create(std::move(basePath), std::move(authToken), std::move(delegate), Options{});
    }

    // Password log-in without a manager, with a fresh device id per call.
    static void requestToken(const std::string& username, const std::string& password, const std::string& basePath,
                             const std::string& clientID, TokenCompletion completion, Options options);
    static void requestToken(const std::string& username, const std::string& password, const std::string& basePath,
                             const std::string& clientID, TokenCompletion completion) {
        requestToken(username, password, basePath, clientID, std::move(completion), Options{});
    }

    // A valid token, refreshed when it is due or when forced. The completion
    // runs on a thread of the global queue or of a session, never inside
    // this call.
    void getToken(bool forceReloadToken, TokenCompletion completion);
    // Revokes the current (if due, first refreshed) token on the server.
    void deleteToken(RestCompletion<Unit> completion);

    std::weak_ptr<RestControllerManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<RestControllerManagerDelegate> delegate);

    const std::string& basePath() const { return m_basePath; }
    AuthToken refreshToken() const;
    // Stores the token and tells the delegate when it differs from the
    // stored one in any field.
    void setRefreshToken(AuthToken token);

    const std::shared_ptr<OAuthRestController>& authController() const { return m_authController; }
    const std::shared_ptr<AuthenticationInfoControllerRestController>& authenticationInfoControllerRestController() const {
        return m_authenticationInfo;
    }
    const std::shared_ptr<MaintainanceControllerRestController>& maintainanceControllerRestController() const {
        return m_maintainance;
    }
    const std::vector<std::shared_ptr<BaseRestController>>& controllersWithAuthentication() const {
        return m_controllersWithAuthentication;
    }
    const std::vector<std::shared_ptr<BaseRestController>>& allControllers() const { return m_allControllers; }
    std::shared_ptr<BaseRestController> restControllerWithAuthentication() const;

    bool isTokenLocked() const { return m_lock.locked(); }

    // Controller side.
    void authenticate(BaseRestController&, bool forceReloadToken, TokenCompletion completion) override;
    void didFailTaskWithError(BaseRestController&, const BaseRestControllerError&,
                              const std::optional<UrlRequest>&) override;
    void didFinishRequestWithoutError(BaseRestController&, const std::optional<UrlRequest>&) override;
    void didDownloadData(BaseRestController&, const std::string&) override {}

private:
    RestControllerManager(std::string basePath, AuthToken token, Options options);
    void wire(std::weak_ptr<RestControllerManagerDelegate> delegate);

    // Token supply; the lock is held from entry until the completion.
    void tokenWithLockHeld(const AuthToken& earlier, bool forceReloadToken, TokenCompletion completion);
    void reloadToken(const AuthToken& base, TokenCompletion completion);

    const std::string m_basePath;
    const Options m_options;
    AsyncLock m_lock;
    mutable std::mutex m_mutex;
    std::weak_ptr<RestControllerManagerDelegate> m_delegate;
    AuthToken m_refreshToken;
    std::optional<BaseRestControllerError> m_pendingRecovery;
    std::shared_ptr<OAuthRestController> m_authController;
    std::shared_ptr<AuthenticationInfoControllerRestController> m_authenticationInfo;
    std::shared_ptr<MaintainanceControllerRestController> m_maintainance;
    std::vector<std::shared_ptr<BaseRestController>> m_controllersWithAuthentication;
    std::vector<std::shared_ptr<BaseRestController>> m_allControllers;
};

}  // namespace velisto
