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

#include <chrono>
#include <cstdint>
#include <functional>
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
#include "VelistoRestConnector/RestControllerVersion.h"
#include "platform/SystemClock.h"

namespace velisto {

class AgentControllerRestController;
class CallHistoryControllerRestController;
class DialplanControllerRestController;
class ParticipantControllerRestController;
class PhoneBookGlobalControllerRestController;
class PhoneBookPrivateControllerRestController;
class PushTokenControllerRestController;
class SecureMessagingDeviceControllerRestController;
class SettingsControllerRestController;
class SipControllerRestController;
class SmsControllerRestController;
class VoiceMailControllerRestController;
class VoipControllerRestController;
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
        // How long a failed refresh's recovery may take before it and every
        // caller waiting for it fail; the clock that measures it.
        std::chrono::milliseconds recoveryTimeout{60000};
        std::shared_ptr<platform::Clock> timerClock = platform::SystemClock::shared();
    };
    using RestControllerVersion = velisto::RestControllerVersion;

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
    // this call. One refresh runs at a time; callers that waited through a
    // failed one get its failure instead of starting another. A failed
    // refresh's recovery (the delegate's hook, which may log in again) runs
    // once for all: forced callers arriving meanwhile wait for its outcome,
    // others fail at once with the refresh's error (so a hook asking for a
    // token never waits on itself). A recovery that has not answered within
    // recoveryTimeout fails with its waiters, and the next call starts anew.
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

    // The API areas; each header of the controller's class must be included
    // where its operations are used.
    const std::shared_ptr<AgentControllerRestController>& agentControllerRestController() const { return m_agent; }
    const std::shared_ptr<CallHistoryControllerRestController>& callHistoryControllerRestController() const {
        return m_callHistory;
    }
    const std::shared_ptr<DialplanControllerRestController>& dialplanControllerRestController() const {
        return m_dialplan;
    }
    const std::shared_ptr<ParticipantControllerRestController>& participantControllerRestController() const {
        return m_participant;
    }
    const std::shared_ptr<PhoneBookGlobalControllerRestController>& phoneBookGlobalControllerRestController() const {
        return m_phoneBookGlobal;
    }
    const std::shared_ptr<PhoneBookPrivateControllerRestController>& phoneBookPrivateControllerRestController() const {
        return m_phoneBookPrivate;
    }
    const std::shared_ptr<PushTokenControllerRestController>& pushTokenControllerRestController() const {
        return m_pushToken;
    }
    const std::shared_ptr<SecureMessagingDeviceControllerRestController>& secureMessagingDeviceControllerRestController()
        const {
        return m_secureMessagingDevice;
    }
    const std::shared_ptr<SettingsControllerRestController>& settingsControllerRestController() const {
        return m_settings;
    }
    const std::shared_ptr<SipControllerRestController>& sipControllerRestController() const { return m_sip; }
    const std::shared_ptr<SmsControllerRestController>& smsControllerRestController() const { return m_sms; }
    const std::shared_ptr<VoiceMailControllerRestController>& voiceMailControllerRestController() const {
        return m_voiceMail;
    }
    const std::shared_ptr<VoipControllerRestController>& voipControllerRestController() const { return m_voip; }

    // Server version gate: this manager when the stored API version is at
    // least `minVersion`, else null; the caller then skips its request.
    std::shared_ptr<RestControllerManager> with(RestControllerVersion minVersion);
    bool has(RestControllerVersion minimumVersion) const;
    // Where the gate reads the server API version the owner last stored; it
    // is read at every test. Without a source every gate is closed, as for
    // a version never stored (0).
    using StoredApiVersionSource = std::function<std::int64_t()>;
    void setStoredApiVersionSource(StoredApiVersionSource source);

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
    struct Recovery;
    void tokenWithLockHeld(const AuthToken& earlier, std::uint64_t attemptsAtEntry, bool forceReloadToken,
                           TokenCompletion completion);
    void reloadToken(const AuthToken& base, TokenCompletion completion);
    void startRecovery(const AuthToken& base, const BaseRestControllerError& error, TokenCompletion completion);
    void concludeRecovery(const std::shared_ptr<Recovery>& recovery, RestResult<AuthToken> outcome);
    void concludeAttempt(const std::optional<BaseRestControllerError>& failure);

    const std::string m_basePath;
    const Options m_options;
    AsyncLock m_lock;
    mutable std::mutex m_mutex;
    std::weak_ptr<RestControllerManagerDelegate> m_delegate;
    AuthToken m_refreshToken;
    // The recovery while it runs (with the callers waiting for it); how many
    // refresh attempts have concluded, and the last one's failure.
    std::shared_ptr<Recovery> m_recovery;
    std::uint64_t m_attempts = 0;
    std::optional<BaseRestControllerError> m_lastFailure;
    std::shared_ptr<const StoredApiVersionSource> m_storedApiVersion;
    std::shared_ptr<OAuthRestController> m_authController;
    std::shared_ptr<AuthenticationInfoControllerRestController> m_authenticationInfo;
    std::shared_ptr<MaintainanceControllerRestController> m_maintainance;
    std::shared_ptr<AgentControllerRestController> m_agent;
    std::shared_ptr<CallHistoryControllerRestController> m_callHistory;
    std::shared_ptr<DialplanControllerRestController> m_dialplan;
    std::shared_ptr<ParticipantControllerRestController> m_participant;
    std::shared_ptr<PhoneBookGlobalControllerRestController> m_phoneBookGlobal;
    std::shared_ptr<PhoneBookPrivateControllerRestController> m_phoneBookPrivate;
    std::shared_ptr<PushTokenControllerRestController> m_pushToken;
    std::shared_ptr<SecureMessagingDeviceControllerRestController> m_secureMessagingDevice;
    std::shared_ptr<SettingsControllerRestController> m_settings;
    std::shared_ptr<SipControllerRestController> m_sip;
    std::shared_ptr<SmsControllerRestController> m_sms;
    std::shared_ptr<VoiceMailControllerRestController> m_voiceMail;
    std::shared_ptr<VoipControllerRestController> m_voip;
    std::vector<std::shared_ptr<BaseRestController>> m_controllersWithAuthentication;
    std::vector<std::shared_ptr<BaseRestController>> m_allControllers;
};

}  // namespace velisto
