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
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelistoRestConnector/RestControllerManager.h"
#include "app/Service/QVServiceManager/ServiceEnvironment.h"
#include "framework/Keychain/AuthInfo.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"

namespace app {

class QVServiceManager : public velisto::RestControllerManagerDelegate,
                         public std::enable_shared_from_this<QVServiceManager> {
public:
    static constexpr double kSIPLogLevelDelay = 1.5;
    static constexpr double kActivationObserverDelay = 2.5;
    static constexpr double kLogHeaderUploadDelay = 8.5;
    static constexpr std::size_t kCrashReportLineLimit = 1500;

    // Before the first sharedInstance(): the process's environment.
    static void installEnvironment(ServiceEnvironment environment);
    // The one instance, made (and started) by the first caller.
    static std::shared_ptr<QVServiceManager> sharedInstance();

    // A started service object of its own (tests, tools).
    static std::shared_ptr<QVServiceManager> create(ServiceEnvironment environment);

    ~QVServiceManager() override;
    QVServiceManager(const QVServiceManager&) = delete;
    QVServiceManager& operator=(const QVServiceManager&) = delete;

    // Makes the REST manager from the stored login; without a stored login
    // the application data are reset. A keychain that cannot be read is
    // left alone (one error line).
    void configureServerSettings();
    // The cheap test that a login is stored.
    bool hasValidCredentials();
    // The stricter, logging test of the login state.
    bool _isLoggedIn();
    // Publishes _isLoggedIn() when it differs from the published value.
    void updateLoggedIn();

    // The newest log lines of the application and of the SIP stack, at most
    // `lineLimit` each, for the crash reporter.
    std::string recentLogText(std::size_t lineLimit);
    // Hands the SIP stack the level of the verbosity setting once the SIP
    // runtime is ready; callable any number of times.
    void applySIPLogLevel();

    void refreshAllUserDataFromServer(bool force, std::function<void()> completion);

    std::shared_ptr<velisto::RestControllerManager> restControllerManager() const;
    void setRestControllerManager(std::shared_ptr<velisto::RestControllerManager> manager);
    std::optional<framework::AuthInfo> currentAuthInfo() const;
    void updateAuthInfo(std::optional<framework::AuthInfo> info);
    bool loggedIn() const { return loggedIn_.value(); }
    platform::Publisher<bool> loggedInPublisher() const;

    const ServiceEnvironment& environment() const { return env_; }

    // REST manager delegate.
    void didUpdateOAuthToken(velisto::RestControllerManager&, const velisto::AuthToken&) override;
    void recoveryForToken(velisto::RestControllerManager&, const velisto::AuthToken& token,
                          const velisto::BaseRestControllerError& error,
                          const std::shared_ptr<velisto::OAuthRestController>& authController,
                          velisto::TokenCompletion completion) override;

private:
    explicit QVServiceManager(ServiceEnvironment environment);
    void start();
    bool configureRestControllerManager();
    void observeActivation();
    qvlogging::Logger& log() const;
    framework::QZKeychain& keychain() const;
    framework::SharedDefaults& sharedDefaults() const;

    ServiceEnvironment env_;
    mutable std::mutex mutex_;
    std::shared_ptr<velisto::RestControllerManager> restControllerManager_;
    std::optional<framework::AuthInfo> authInfo_;
    platform::CurrentValueSubject<bool> loggedIn_{false};
    platform::Cancellable activationObserver_;
};

}  // namespace app
