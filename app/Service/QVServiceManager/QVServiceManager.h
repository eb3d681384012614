#pragma once
// The application's one service object: it holds the REST client of the PBX,
// the published login state and the start-up of the background work.
//
// The program installs its ServiceEnvironment, then sharedInstance() makes
// the object once, on the first caller's thread, and runs the start-up:
// chat repository delegate, REST manager from the stored login (or a reset
// of the application data when the keychain says there is none), chat
// localisation, network monitoring, and three deferred steps on the main
// queue's clock: the SIP log level after 1.5 s (on a background queue), the
// log-header upload 8.5 s after a REST manager was made, and after 2.5 s an
// observer that starts a refresh of all user data whenever the application
// becomes active.
//
// Threads: any thread may read the REST manager and login state; both are
// snapshots taken under one lock and replaced whole.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/dto/SipProvisioningDTOs.h"
#include "app/Service/QVServiceManager/CodecChangeResult.h"
#include "app/Service/QVServiceManager/RegisterAccountReason.h"
#include "app/Service/QVServiceManager/StartStepRecord.h"
#include "app/Service/QVServiceManager/VelistoAccountConfig.h"
#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "framework/Contacts/Participant.h"
#include "app/Service/BadgeManager.h"
#include "app/Service/QVServiceManager/CacheOrServerLoader.h"
#include "app/Service/QVServiceManager/RefreshStep.h"
#include "app/Service/QVServiceManager/ServiceEnvironment.h"
#include "app/Util/SecretFingerprint.h"
#include "framework/Keychain/AuthInfo.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Push/DNDPushManager.h"
#include "framework/ServerSettings/QVServiceManagerError.h"
#include "framework/ServerSettings/ServerSettingsManager.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/RetryBackoff.h"
#include "platform/Result.h"
#include "pjsipkit/Result.h"

namespace sip {
class Account;
}

namespace framework {
class ContactMappingService;
}

namespace app {
class AlertPresenterLink;
class KurzwahlManager;
class NetworkInfoManager;
class ServiceForwarding;
class ServiceLogging;
class ServiceLogin;
class ServiceContacts;
class ServiceCTI;
class ServiceSIPProvisioning;
class ServiceChatStartup;
class ServiceTimelines;

class QVServiceManager : public velisto::RestControllerManagerDelegate,
                         public std::enable_shared_from_this<QVServiceManager> {
public:
    using ServiceResult = velisto::Result<velisto::Unit, framework::QVServiceManagerError>;
    static constexpr double kSIPLogLevelDelay = 1.5;
    static constexpr double kActivationObserverDelay = 2.5;
    static constexpr double kLogHeaderUploadDelay = 8.5;

    // Before the first sharedInstance(): the process's environment.
    static void installEnvironment(ServiceEnvironment environment);
    // The one instance, made (and started) by the first caller.
    static std::shared_ptr<QVServiceManager> sharedInstance();
    // Whether sharedInstance() has made it (asking never makes it).
    static bool sharedInstanceExists();

    // A started service object of its own (tests, tools).
    static std::shared_ptr<QVServiceManager> create(ServiceEnvironment environment);

    ~QVServiceManager() override;
    QVServiceManager(const QVServiceManager&) = delete;
    QVServiceManager& operator=(const QVServiceManager&) = delete;

    // Makes the REST manager from the stored login; without a stored login
    // the application data are reset. A keychain that cannot be read is
    // left alone (one error line).
    void configureServerSettings();
    // A stored login that could not be read at the start (a keyring that
    // answered late, or was unlocked since) is read once and, when it is
    // there and no REST manager was made yet, starts what a login starts in
    // a running program (loginBecameAvailable). Main queue.
    void readLoginThatBecameReadable();
    // What a login that became the service's after the start brings about,
    // the same that a start with a readable login runs: the REST manager of
    // `login`, the published login state and, each where the start's own
    // run read no login, the chat's start (which refreshes the lists from
    // the server) and the SIP accounts' registration. Nothing more when the
    // login yields no REST manager. Main queue.
    void loginBecameAvailable(const std::shared_ptr<framework::RESTUserData>& login);
    // The cheap test that a login is stored.
    bool hasValidCredentials();
    // A stored login of a REST server whose REST manager is not made yet:
    // the keychain shows it a main-queue hop before loginBecameAvailable
    // adopts it.
    bool restLoginAwaitsAdoption();
    // The stricter, logging test of the login state.
    bool _isLoggedIn();
    // Publishes _isLoggedIn() when it differs from the published value.
    void updateLoggedIn();

    // Log files, SIP log level, diagnostic header, crash-report lines (ServiceLogging.h).
    ServiceLogging& logging() { return *logging_; }

    // --- refresh of all user data ----------------------------------------------
    // Participants, favourites and speed dial (each with `force`), the
    // per-user settings, calls, voicemails and timelines (joining a running
    // load), then the push tokens; one after the other, every failure
    // swallowed. Returns at once; the work runs on a background queue and
    // `completion` runs there when it is done. The history and voicemails
    // the server answered to a request made since `answeredSince` (by
    // default: since the refresh began) are taken as they are: a start
    // loads them just before its refresh, which would ask for a year of
    // calls again within seconds.
    void refreshAllUserDataFromServer(bool force, std::function<void()> completion,
                                      std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt);
    // Only the given steps of that refresh, in its order.
    void refreshUserData(bool force, RefreshSteps steps, std::function<void()> completion,
                         std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt);
    static constexpr const char* kMinimumServerVersion = "2.17";
    static constexpr const char* kUnsupportedServerVersionNotification = "unsupportedServerVersion";
    // The launch check of the server's version text: a version below the
    // lowest supported one posts "unsupportedServerVersion"; a failure or a
    // supported version does nothing.
    void checkServerVersion(const velisto::Result<std::string, framework::QVServiceManagerError>& version);

    // --- participants, favourites, phone-book search ----------------------------
    static constexpr double kParticipantCacheLifetime = 604800.0;
    // The index the lists are handed to (the environment's, else the shared one).
    framework::ContactMappingService& contactIndex() const;
    // Participants from the cache or the server; without a stored login
    // noUserData at once. Every obtained list goes to the contact index.
    void loadParticipants(bool force, std::function<void(ListLoadResult<framework::Participant>)> completion);
    void loadParticipantsFromServer(NetServiceCallback<framework::Participant> completion);
    // Favourites and the global phone-book search (ServiceContacts.h).
    ServiceContacts& contacts() { return *contacts_; }
    // The speed-dial keys of this service object (KurzwahlManager::shared()
    // is the process service object's).
    KurzwahlManager& kurzwahlManager();

    // --- call forwarding (ServiceForwarding.h) ------------------------------------
    ServiceForwarding& forwarding() { return *forwarding_; }

    // --- CTI calls (ServiceCTI.h) ------------------------------------------------
    ServiceCTI& cti() { return *cti_; }

    // The logout's end of the old login in memory: the REST manager (also
    // the push manager's), the authentication info copy and the SIP account.
    void forgetLogin();

    // --- missed-call notifications ---------------------------------------------
    using MissedCallGroups = std::vector<std::vector<CallItem::Ptr>>;
    // Reloads the call history from the server and posts one notification
    // per new missed call; `completion` runs once, also after a failure.
    void loadCallItemsAndSendLocalNotification(std::function<void()> completion);
    void loadCallItemsForLocalNotification(
        std::function<void(velisto::Result<MissedCallGroups, framework::QVServiceManagerError>)> completion);

    // --- login (ServiceLogin.h) -------------------------------------------------
    ServiceLogin& login() { return *login_; }

    std::shared_ptr<velisto::RestControllerManager> restControllerManager() const;
    void setRestControllerManager(std::shared_ptr<velisto::RestControllerManager> manager);
    // The push-token registrar; it follows the REST manager of every login
    // (made without one).
    framework::DNDPushManager& dndPushPanager() { return *dndPushPanager_; }
    // --- authentication info ---------------------------------------------------
    // The cached copy, else the keychain's (then cached); when neither holds
    // one and a REST login exists, a load starts and none is returned.
    std::optional<framework::AuthInfo> currentAuthInfo();
    // Keychain and memory take `info` (none removes both).
    void updateAuthInfo(std::optional<framework::AuthInfo> info);
    using AuthInfoCompletion = std::function<void(velisto::Result<framework::AuthInfo, framework::QVServiceManagerError>)>;
    // Loads the authentication info from the server and stores it with the
    // chat account; the completion runs on the REST client's thread (or at
    // once without a login or REST manager: noUserData).
    void loadAndCacheAuthInfo(AuthInfoCompletion completion);
    // Reloads the authentication info when a login exists, then runs `next`
    // (at once without a login or REST manager, or once the load ended).
    void reloadAuthInfoThen(std::function<void()> next);
    // Log lines only: what the keychain holds for SIP and chat.
    void checkKeychainState();
    SecretFingerprint& fingerprints() { return *fingerprints_; }
    bool loggedIn() const { return loggedIn_.value(); }
    platform::Publisher<bool> loggedInPublisher() const;
    // True while the start still reads the stored login: the keychain's
    // store opens on a pool thread (a desktop keyring behind the session
    // bus may take seconds), and loggedIn() tells nothing until this turns
    // false, on the main queue, with loggedIn() already updated.
    bool loginPending() const { return loginPending_.value(); }
    platform::Publisher<bool> loginPendingPublisher() const { return loginPending_.publisher(); }

    // --- personal timelines (ServiceTimelines.h) ----------------------------------
    ServiceTimelines& timelines() { return *timelines_; }
    // What the cache-or-server list loads use: the list cache, the clock, the logger.
    ListLoadContext listLoadContext() const { return {env_.cacheManager.get(), env_.now, env_.logger}; }

    // --- call history and voicemails ---------------------------------------------
    static constexpr double kCallHistoryCacheLifetime = 180.0;
    static constexpr double kVoiceMailCacheLifetime = 180.0;
    static constexpr std::int64_t kCallHistoryItems = 100;
    static constexpr std::int64_t kCallHistoryHours = 5000;
    // The call history from the cache or the server; a changed newest entry
    // posts "didUpdateCallItems" and, when asked, rebuilds the timelines.
    // The completion runs on the main queue or the REST client's thread.
    // `answeredSince`: see loadCacheAndServer.
    void loadCallItems(bool force, bool loadTimelinesOnChange, std::function<void(ListLoadResult<CallItem>)> completion,
                       std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt);
    void loadCallItemsFromCacheOrServer(bool force, std::function<void(ListLoadResult<CallItem>)> completion,
                                        std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt);
    // True while the last answer of the server to a call-history load was a
    // failure (none of its entries could be read, an error status, no
    // answer); the history screen says so. Sent on the REST client's thread.
    platform::Publisher<bool> callHistoryLoadFailedPublisher() const { return callHistoryLoadFailed_.publisher(); }
    // Sends the call-history update (invisible, read) for the call's server
    // id: noUserData without credentials, "Error in Crating CallID" for an
    // id that is no number. The completion runs once, on the REST client's
    // thread or at once.
    void updateCallItem(const CallItem::Ptr& call, bool invisible, bool read, std::function<void(ServiceResult)> completion);
    // Hides the call on the server, then reloads the timelines with the
    // call history forced; the completion runs once.
    void deleteCallItem(const CallItem::Ptr& call, std::function<void(ServiceResult)> completion);
    // Hides the calls one after the other (a refusal is logged and skipped),
    // then reloads the timelines when asked; `completion` runs once at the end.
    void deleteCalls(std::vector<CallItem::Ptr> calls, bool reloadTimelines, std::function<void()> completion);
    // A missed call with a server id is marked read in memory and on the
    // server; a refused update makes it unread again, on the main queue.
    // `done` runs once on the main queue, never inside the call: after the
    // answer (and that reset), or at once for any other call.
    void markCallItemRead(const CallItem::Ptr& call, std::function<void()> done);

    // Voicemails from the cache or the server (no queue filter).
    void loadVoicemailList(bool force, std::function<void(ListLoadResult<QVVoiceMail>)> completion,
                           std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt);
    std::optional<std::vector<QVVoiceMail::Ptr>> cachedVoiceMails();
    // Writes the read state of one voicemail; without a REST manager the
    // completion gets noUserData and "No Valid Credentials" is logged.
    void setVoiceMail(const QVVoiceMail::Ptr& voicemail, bool read, std::function<void(ServiceResult)> completion);
    // The read mark of a voicemail entry: the write, then (whatever its
    // outcome) a timeline load with the voicemails forced.
    void markVoiceMailRead(const QVVoiceMail::Ptr& voicemail, std::function<void()> completion);
    void deleteVoicemail(const QVVoiceMail::Ptr& voicemail, std::function<void(ServiceResult)> completion);
    using AudioResult = velisto::Result<std::string, framework::QVServiceManagerError>;
    // The voicemail's recording as bytes.
    void voiceMailAudio(const QVVoiceMail::Ptr& voicemail, std::function<void(AudioResult)> completion);

    BadgeManager& badgeManager() { return *badgeManager_; }

    // The network path observation, made on first use (its setup() is the
    // start-up's). Destroy the service object on the main queue once it was made.
    NetworkInfoManager& networkInfoManager();

    const ServiceEnvironment& environment() const { return env_; }
    // Made on first use; reads this object's REST manager at each use
    // (none once this object is gone).
    std::shared_ptr<framework::ServerSettingsManager> settingsManager();

    // REST manager delegate.
    void didUpdateOAuthToken(velisto::RestControllerManager&, const velisto::AuthToken&) override;
    void didFailTaskWithError(velisto::RestControllerManager&, const velisto::BaseRestControllerError& error,
                              const std::optional<velisto::UrlRequest>&, velisto::BaseRestController&) override;
    // A rejected or expired refresh token: the password grant with the
    // stored password, else the password page; any other error goes back.
    void recoveryForToken(velisto::RestControllerManager&, const velisto::AuthToken& token,
                          const velisto::BaseRestControllerError& error,
                          const std::shared_ptr<velisto::OAuthRestController>& authController,
                          velisto::TokenCompletion completion) override;
    // The REST login another process stored last.
    std::optional<velisto::AuthToken> injectedAuthTokenBeforeRefresh(velisto::RestControllerManager&) override;
    void recoveryWithUI(const std::shared_ptr<velisto::OAuthRestController>& authController, const std::string& user,
                        const std::string& clientID, velisto::TokenCompletion completion);

    // --- SIP registration (any thread; the work runs on other queues) -------
    static constexpr const char* kAccountCheckThrottleKey = "AccountNotRegisteredTimeoutCheck";
    static constexpr double kRegisterRetryDelay = 5.0;
    void registerSIPAccount(RegisterAccountReason reason);
    // The check a throttled burst ends with: re-register unless the default
    // account is registered.
    void checkForAccountStateInTrottle();
    // The provisioned account prepared for registration, read anew each time.
    std::optional<VelistoAccountConfig> accountForRegister();
    // The last account the SIP layer added.
    std::shared_ptr<sip::Account> account() const;
    // Applies the codec setting that fits the network as the stack's only
    // codec; the completion runs on the main queue once applied.
    void resetCodecInPJSUA(bool currentlyBadNetwork, std::function<void(CodecChangeResult)> completion);
    std::optional<std::string> currentlySelectedCodecString() const;
    // On the main queue: a denied microphone permission shows an alert
    // through `screen`; an undetermined one is asked for once a login and
    // a SIP account exist.
    void checkMicrophonePermission(std::shared_ptr<AlertPresenterLink> screen);
    // Keeps the server's codec list in the settings (written only when it
    // differs); the completion gets the list or the REST error.
    void handleCodecListResult(
        const velisto::RestResult<std::vector<velisto::SipCodecResponseDTO>>& result,
        const std::function<void(std::optional<std::vector<framework::Codec>>,
                                 std::optional<velisto::BaseRestControllerError>)>& completion);
    // Derives the bad-network codec and, when the preferred codec is not in
    // the list, asks the user (alert on the main queue) to choose one.
    void checkPreferredCodec(const std::optional<std::vector<framework::Codec>>& codecs);

    // --- SIP provisioning and account selection (ServiceSIPProvisioning.h) -------
    ServiceSIPProvisioning& sipProvisioning() { return *sipProvisioning_; }
    // The next registration request is let through at once (after an unregistration).
    void resetLastSIPRegisterTryDate();

    // --- chat start-up (ServiceChatStartup.h) ------------------------------------
    ServiceChatStartup& chatStartup() { return *chatStartup_; }
    // Empties the list cache and republishes the (empty) call and speed-dial lists.
    void resetCachedLists();
    // The chat service the start-up uses.
    std::shared_ptr<VelistoMessageHandler> chatService() const;

    static constexpr const char* kMissingUsernameText = "👻Missing Username";
    static constexpr const char* kCannotShowUIText = "Cannot Show UI";
    static constexpr const char* kNoPasswordText = "No Password entered";

private:
    // The login stores what it obtained through the REST manager's set-up.
    friend class ServiceLogin;
    friend class ServiceSIPProvisioning;
    friend class ServiceChatStartup;
    friend class ServiceTimelines;
    explicit QVServiceManager(ServiceEnvironment environment);
    void start();
    using StoredRestLogin = framework::KeychainLookup<std::shared_ptr<framework::RESTUserData>>;
    // configureServerSettings() with the stored login already read.
    void configureServerSettings(const StoredRestLogin& stored);
    // Makes the REST manager of `login` the service's, as the stored login
    // of a start or a login just made: false when it has no server.
    bool adoptLogin(const std::shared_ptr<framework::RESTUserData>& login);
    bool configureRestControllerManager(const std::shared_ptr<framework::RESTUserData>& stored);
    // A new REST manager for `host` with `token`, stored and asked once for
    // the server's API version.
    void installRestControllerManager(const std::string& host, const velisto::AuthToken& token);
    // Runs `work` on the background queue once the first window is up
    // (the environment's hold; none: at once). For start-up requests: the
    // first one opens the HTTP library and the CA store.
    void backgroundAfterFirstWindow(std::function<void()> work);
    std::string restBasePath(const std::string& host) const;
    void observeActivation();
    // The start's read of the stored login when the keychain's store may
    // wait for the session bus: opened on a pool thread, then read on the
    // main queue.
    void readStoredLoginOffMainThread();
    // A keyring whose store did not answer at the start: once it answers,
    // the login is read again (readLoginThatBecameReadable).
    void readLoginOnceTheKeyringAnswers();
    // A keyring that a start's read found locked: once the user unlocks it,
    // the login is read again as above. Only the start asks for this: a
    // logout's read of a locked keyring must not bring the old login back.
    void readLoginOnceTheKeyringUnlocks();
    // What both of the above run on the keyring's thread: the read on the
    // main queue, logged with `why`.
    std::function<void()> readLoginAgainOnMainQueue(std::string why);
    qvlogging::Logger& log() const;
    void registerSIPAccountStep(RegisterAccountReason reason);
    void judgeDefaultAccount(const sip::Result<std::shared_ptr<sip::Account>>& result);
    void runRegistrationTask(RegisterAccountReason reason);
    void replaceRegisterRetryTimer(RegisterAccountReason reason);
    framework::QZKeychain& keychain() const;
    framework::SharedDefaults& sharedDefaults() const;
    // After a REST request met an outage: the server's version is asked for
    // on a jittered back-off until it answers; then the user's data is
    // loaded again (QVServiceManagerRestOutage.cpp).
    void watchRestServer();
    void probeRestServer();

    ServiceEnvironment env_;
    mutable std::mutex mutex_;
    std::shared_ptr<velisto::RestControllerManager> restControllerManager_;
    std::optional<framework::AuthInfo> authInfo_;
    platform::CurrentValueSubject<bool> loggedIn_{false};
    platform::CurrentValueSubject<bool> loginPending_{false};
    platform::CurrentValueSubject<bool> callHistoryLoadFailed_{false};
    platform::Cancellable activationObserver_;
    std::shared_ptr<SecretFingerprint> fingerprints_;
    std::unique_ptr<framework::DNDPushManager> dndPushPanager_;
    std::unique_ptr<NetworkInfoManager> networkInfoManager_;
    std::shared_ptr<framework::ServerSettingsManager> settingsManager_;
    // SIP registration state, under mutex_: the last registration let
    // through (none: the distant past), the generation of the pending
    // retry timer, the last added account and the last applied codec; the
    // reason of a held request with new account data, whose registration
    // waits for the end of its interval.
    std::optional<std::chrono::steady_clock::time_point> lastSIPRegisterTryDate_;
    std::optional<RegisterAccountReason> heldAccountChange_;
    std::uint64_t registerRetryGeneration_ = 0;
    std::shared_ptr<sip::Account> account_;
    std::optional<std::string> currentlySelectedCodecString_;
    std::unique_ptr<ServiceTimelines> timelines_;  // before the badge manager that observes its cache
    std::mutex restOutageMutex_;
    platform::RetryBackoff restOutageBackoff_;
    bool restProbePending_ = false;
    // Under restOutageMutex_: the refresh steps whose requests met the
    // outage, whether a request outside them did, and whether the watch's
    // own version request is under way (its failure is no step's).
    RefreshSteps restFailedSteps_ = 0;
    bool restFailedOutsideSteps_ = false;
    bool restProbeInFlight_ = false;
    std::shared_ptr<BadgeManager> badgeManager_;
    std::shared_ptr<KurzwahlManager> kurzwahlManager_;  // under mutex_, made on first use
    std::unique_ptr<ServiceForwarding> forwarding_;
    std::unique_ptr<ServiceLogging> logging_;
    std::unique_ptr<ServiceLogin> login_;
    std::unique_ptr<ServiceContacts> contacts_;
    std::unique_ptr<ServiceCTI> cti_;
    std::unique_ptr<ServiceSIPProvisioning> sipProvisioning_;
    std::unique_ptr<ServiceChatStartup> chatStartup_;
    // Whether the chat start and the SIP registration found a login when
    // they last read it: a login read late reruns only those that did not.
    StartStepRecord chatStartRecord_;
    StartStepRecord registrationRecord_;
    // Counts the logouts (forgetLogin): a late read asked for before one
    // finds it changed and reads nothing, so a logout stays done.
    std::atomic<std::uint64_t> logouts_{0};
    void sendCallHistoryUpdate(const CallItem::Ptr& call, std::int64_t serverID, bool invisible, bool read,
                               std::function<void(ServiceResult)> completion);
};

}  // namespace app
