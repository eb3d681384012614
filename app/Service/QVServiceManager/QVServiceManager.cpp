/*
 * Fills in and starts the application's service object, and turns a stored login into a REST
 * client. An installed environment is copied by the first sharedInstance() call, completed with
 * defaults by the constructor, then used by start(), which reads the keychain and passes the
 * result through configureServerSettings, adoptLogin and configureRestControllerManager to
 * installRestControllerManager. The REST manager, authentication info and SIP account are shared
 * between threads under mutex_. Delayed steps hold only weak references to the object and end
 * quietly once it is gone.
 */
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/QVServiceManagerCore.h"

#include <atomic>
#include "app/Service/QVServiceManager/ServiceTimelineServices.h"

#include "framework/Contacts/QVCacheManager.h"

#include <chrono>

#include "QVLogging/LogConfiguration.h"
#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "VIDodidOvar/Endpoint.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/AuthTokenConversion.h"
#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "app/Service/ServerKind.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/RPCUserData.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/DefaultsSuite.h"
#include "platform/DeviceIdentification.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "app/Service/QVServiceManager/NetworkInfoManager.h"
#include "app/Service/QVServiceManager/ServiceForwarding.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "app/Service/QVServiceManager/ServiceLogin.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "app/Service/QVServiceManager/ServiceCTI.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"

namespace app {
namespace {

// Converts fractional seconds to the steady clock's ticks, cutting off what is smaller than one
// tick. With a nanosecond clock 1.5 becomes 1,500,000,000 ticks.
std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// A function-local static is built at the first call, so code that runs during static
// initialisation of another source file can already lock it.
std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference is unguarded: callers hold environmentMutex() for as long as they read or write
// through it.
ServiceEnvironment& installedEnvironment() {
    static ServiceEnvironment environment;
    return environment;
}

// Wraps a process-wide object in a shared_ptr without a control block: the pointer is non-null,
// yet dropping the last copy deletes nothing. The object must therefore outlive every copy. A
// weak_ptr made from one counts as expired, so code that stores weak references cannot use these.
template <class T>
std::shared_ptr<T> unowned(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

}  // namespace

// Takes effect only for a sharedInstance() still to be made. That call works on its own copy, so a
// later installation leaves the existing object as it is.
void QVServiceManager::installEnvironment(ServiceEnvironment environment) {
    std::lock_guard lock(environmentMutex());
    installedEnvironment() = std::move(environment);
}

namespace {
// Kept apart from the instance itself, so that sharedInstanceExists() can ask without entering the
// initialisation that would create the object.
std::atomic<bool>& sharedInstanceMade() {
    static std::atomic<bool> made{false};
    return made;
}
}  // namespace

// The language runs the initialiser once and makes other threads wait for it, so they get an
// object whose start() has already returned. Code run by create() on the same thread must not call
// this function again, since it would re-enter an initialisation still in progress.
std::shared_ptr<QVServiceManager> QVServiceManager::sharedInstance() {
    // Lives until the process ends and is never destroyed: work of other
    // threads may still reach it while static objects go away.
    static const auto* instance = new std::shared_ptr<QVServiceManager>([] {
        ServiceEnvironment environment;
        {
            // The lock covers just the copy. It is released before create(), whose constructor and
            // start() run a lot of other code that should not run under this mutex.
            std::lock_guard lock(environmentMutex());
            environment = installedEnvironment();
        }
        auto made = create(std::move(environment));
        // Set after create() returned, so sharedInstanceExists() still answers false while start()
        // is running.
        sharedInstanceMade().store(true);
        return made;
    }());
    return *instance;
}

bool QVServiceManager::sharedInstanceExists() { return sharedInstanceMade().load(); }

std::shared_ptr<QVServiceManager> sharedServiceManager() { return QVServiceManager::sharedInstance(); }

// Asking for the REST manager makes and starts the service object when there is none yet. The
// result is null as long as no REST login was adopted, and again after forgetLogin().
std::shared_ptr<velisto::RestControllerManager> sharedRestControllerManager() {
    auto service = QVServiceManager::sharedInstance();
    return service ? service->restControllerManager() : nullptr;
}

// Construction and start are separate steps because start() hands out weak_from_this(), which is
// empty until a shared_ptr owns the object. For the same reason the constructor and the helpers it
// makes cannot obtain a usable weak reference yet.
std::shared_ptr<QVServiceManager> QVServiceManager::create(ServiceEnvironment environment) {
    std::shared_ptr<QVServiceManager> manager(new QVServiceManager(std::move(environment)));
    // The timelines this object makes from now on ask it for chat, read
    // marks and voicemails.
    PersonalTimelineServices::install(std::make_shared<ServiceTimelineServices>(manager));
    manager->start();
    return manager;
}

// Each default applies only where the caller left the field empty, so a test can replace single
// parts. log(), keychain() and sharedDefaults() dereference their fields without a check and rely
// on this. chatService, logSendHelper, afterFirstWindow and startNetworkMonitoring get no default
// and are tested where they are used.
QVServiceManager::QVServiceManager(ServiceEnvironment environment) : env_(std::move(environment)) {
    if (!env_.keychain) env_.keychain = unowned(framework::QZKeychain::shared());
    if (!env_.standardDefaults) env_.standardDefaults = platform::DefaultsSuite::standard();
    if (!env_.sharedDefaults) env_.sharedDefaults = unowned(framework::SharedDefaults::shared());
    if (!env_.logger) env_.logger = qvlogging::LoggerProvider::shared();
    if (!env_.background) env_.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    if (!env_.notificationCenter) env_.notificationCenter = &platform::NotificationCenter::defaultCenter();
    if (!env_.sipLink) env_.sipLink = makeSIPLayerRegistrationLink();
    if (!env_.errorStateStore) env_.errorStateStore = &AppErrorStateStore::shared();
    if (!env_.applicationState) env_.applicationState = [] { return platform::AppLifecycle::shared().current(); };
    if (!env_.deviceName) env_.deviceName = [] { return platform::DeviceIdentification::deviceName(); };
    fingerprints_ = std::make_shared<SecretFingerprint>(env_.fingerprintKeyStore, env_.fingerprintKeyGroup);
    framework::DNDPushManager::Environment push;
    // A raw pointer into env_. It stays valid because env_ is declared before dndPushPanager_ and
    // is thus destroyed after it.
    push.defaults = env_.sharedDefaults.get();
    // The suffix is looked up at each call instead of being copied now, so a login stored later is
    // seen without rebuilding the push manager.
    push.sipSuffix = [keychain = env_.keychain] { return keychain->sipSuffix(); };
    dndPushPanager_ = std::make_unique<framework::DNDPushManager>(nullptr, std::move(push));
    if (!env_.cacheManager) env_.cacheManager = unowned(framework::QVCacheManager::shared());
    if (!env_.now) env_.now = [] { return std::chrono::system_clock::now(); };
    // Must come before the badge manager is connected, which observes the cache owned by this
    // object.
    timelines_ = std::make_unique<ServiceTimelines>(
        *this, std::make_unique<PersonalTimelineCache>(
                   PersonalTimelineCache::Options{env_.logger, env_.sharedDefaults, nullptr}));
    badgeManager_ = std::make_shared<BadgeManager>(
        BadgeManager::Options{env_.badgeSink, env_.sharedDefaults, env_.logger, env_.notificationCenter, nullptr});
    badgeManager_->observeTimelines(timelines_->timelineCache());
    forwarding_ = std::make_unique<ServiceForwarding>(*this);
    logging_ = std::make_unique<ServiceLogging>(*this);
    login_ = std::make_unique<ServiceLogin>(*this);
    contacts_ = std::make_unique<ServiceContacts>(*this);
    cti_ = std::make_unique<ServiceCTI>(*this);
    sipProvisioning_ = std::make_unique<ServiceSIPProvisioning>(*this);
    chatStartup_ = std::make_unique<ServiceChatStartup>(*this);
    if (!env_.resetLoggerLogLevel) {
        env_.resetLoggerLogLevel = [](qvlogging::VerbosityLevel level) {
            qvlogging::LogConfiguration::shared().resetLoggerLogLevel(level);
        };
    }
}

// Defined here and not in the header, because the unique_ptr members need the complete helper
// types to delete them, and the header only declares those types.
QVServiceManager::~QVServiceManager() = default;

qvlogging::Logger& QVServiceManager::log() const { return *env_.logger; }
framework::QZKeychain& QVServiceManager::keychain() const { return *env_.keychain; }
framework::SharedDefaults& QVServiceManager::sharedDefaults() const { return *env_.sharedDefaults; }

void QVServiceManager::start() {
    if (env_.chatService) env_.chatService->registerRepositoryDelegate(weak_from_this());
    timelines_->followContactIndex();
    // While the keychain's store is still being opened, nothing below may read it on this thread:
    // both the login lookup and checkKeychainState() are skipped, and
    // readStoredLoginOffMainThread() takes over.
    const bool readLater = keychain().openingPending();
    if (readLater) {
        readStoredLoginOffMainThread();
    } else {
        const auto stored = keychain().lookupItem<std::shared_ptr<framework::RESTUserData>>(
            framework::QZKeychainKey::restUserData, true);
        configureServerSettings(stored);
        // Only an unavailable keychain is worth a second read. configureServerSettings() has kept
        // the stored data in that case, so the login can still be found after the unlock.
        if (stored.status == framework::KeychainLookupStatus::unavailable) readLoginOnceTheKeyringUnlocks();
    }
    if (env_.chatService) env_.chatService->updateChatLocalization([] {});

    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    // The network survey (reading the interfaces, routes to the servers
    // and the path monitor) serves the chat and SIP connections, which
    // start once the first window is up: it starts then too, on the main
    // queue as before, and reads the path as it is at that moment.
    auto survey = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (self->env_.startNetworkMonitoring) {
            self->env_.startNetworkMonitoring();
        } else {
            self->networkInfoManager().watchServers();
            self->networkInfoManager().setup(false, 5.0);
        }
    };
    if (env_.afterFirstWindow)
        env_.afterFirstWindow(std::move(survey));
    else
        survey();

    // The main queue serves only as the timer; the work moves on to the background function. The
    // weak reference is locked again there, so the waiting work does not keep the object alive.
    platform::MainQueue::asyncAfter(seconds(kSIPLogLevelDelay), [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->env_.background([weakSelf] {
                if (auto strong = weakSelf.lock()) strong->logging().applySIPLogLevel();
            });
        }
    });

    const auto verbosity = sharedDefaults().preferedVerbosityLevel.wrappedValue();
    env_.resetLoggerLogLevel(verbosity);
    // Both functions must be supplied; with one of them missing this logging level is left alone.
    if (env_.dazererLogControl.setLogVerbosityLevel && env_.dazererLogControl.setLoggingFunc) {
        qvlogging::resetLoggingLevelInDazerer(verbosity, env_.dazererLogControl, env_.logger);
    }
    if (!readLater) checkKeychainState();

    platform::MainQueue::asyncAfter(seconds(kActivationObserverDelay), [weakSelf] {
        if (auto self = weakSelf.lock()) self->observeActivation();
    });
}

void QVServiceManager::observeActivation() {
    // The observer lives as long as the service object; the refresh runs
    // detached from the notifying thread. Activations before this line are
    // not followed (the start refreshes the lists itself), so the line tells
    // whoever reads the log from when on leaving and coming back refreshes.
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    log().info("Following activations: each one refreshes the lists from the server");
    activationObserver_ = env_.notificationCenter->addObserver(
        platform::AppLifecycle::kDidBecomeActive, [weakSelf](const platform::Notification&) {
            // Leaves the notifying thread first, then the main queue, so neither waits for the
            // refresh. An activation whose service object disappears between the hops is dropped.
            platform::MainQueue::async([weakSelf] {
                auto self = weakSelf.lock();
                if (!self) return;
                self->env_.background([weakSelf] {
                    if (auto strong = weakSelf.lock()) strong->refreshAllUserDataFromServer(false, [] {});
                });
            });
        });
}

void QVServiceManager::configureServerSettings() {
    configureServerSettings(keychain().lookupItem<std::shared_ptr<framework::RESTUserData>>(
        framework::QZKeychainKey::restUserData, true));
}

// Three outcomes: a login with a host is adopted; a keychain that could not be read leaves
// everything untouched; anything else resets the application data. The last case includes an entry
// that was found but is unusable: with an empty host adoptLogin() returns false, the second test
// is skipped because the status is found, and the reset runs.
void QVServiceManager::configureServerSettings(const StoredRestLogin& stored) {
    const bool found = stored.status == framework::KeychainLookupStatus::found;
    if (found && stored.value && adoptLogin(*stored.value)) return;
    if (!found && stored.status != framework::KeychainLookupStatus::notFound) {
        // A locked or unreadable keychain is no missing login: resetting
        // here would destroy the chat database key and every credential.
        log().error("Keychain not readable, no REST manager; stored data kept.");
        return;
    }
    log().error("No OAuth Refresh Token for RestManager Fallback to RPC oauth get.");
    log().info("No Session Available. ");
    keychain().resetAppData(env_.standardDefaults);
}

bool QVServiceManager::adoptLogin(const std::shared_ptr<framework::RESTUserData>& stored) {
    if (!configureRestControllerManager(stored)) return false;
    log().info("Using Rest Netservice");
    return true;
}

// A null login returns false and keeps the current managers, while a login with an empty host
// removes them from both the service and the push manager. True means that a new manager is in
// place, not that the server has answered.
bool QVServiceManager::configureRestControllerManager(const std::shared_ptr<framework::RESTUserData>& stored) {
    if (!stored) return false;
    if (stored->host().empty()) {
        setRestControllerManager(nullptr);
        dndPushPanager_->setRestControllerManager(nullptr);
        return false;
    }
    writeServerKind(*env_.standardDefaults, ServerKind::rest);

    const std::string host = stored->host();
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    // The host is copied because `stored` may be gone when the timer fires. The version is read
    // only then, so it can already be the one that the new manager's first request brought back.
    platform::MainQueue::asyncAfter(seconds(kLogHeaderUploadDelay), [weakSelf, host] {
        auto self = weakSelf.lock();
        if (!self || !self->env_.logSendHelper) return;
        self->env_.logSendHelper->createLog(host, self->sharedDefaults().restControllerManagerVersion.wrappedValue());
    });

    installRestControllerManager(host, authToken(stored->oAuthToken));
    return true;
}

std::string QVServiceManager::restBasePath(const std::string& host) const {
    return vidodidovar::endpoint(vidodidovar::EndpointType::rest, host, sharedDefaults().httpMode.wrappedValue());
}

// Replaces the manager for the service and for the push manager, which has to be told separately.
// Callers make sure that the host is not empty.
void QVServiceManager::installRestControllerManager(const std::string& host, const velisto::AuthToken& token) {
    auto manager = velisto::RestControllerManager::create(restBasePath(host), token, weak_from_this(), env_.restOptions);
    // The callbacks below capture this pointer instead of the service object, so a late answer
    // does not need the object to exist.
    auto defaults = env_.sharedDefaults;
    manager->setStoredApiVersionSource([defaults] { return defaults->restControllerManagerVersion.wrappedValue(); });
    setRestControllerManager(manager);
    // The manager's first request: checking its address opens the HTTP
    // library and its TLS the CA store. With a stored login both held back
    // the first window, on the main thread and then on a background one
    // (taking the CPU its first frame needed): it is sent from a background
    // queue once the first window is up.
    backgroundAfterFirstWindow([manager, defaults] {
        manager->maintainanceControllerRestController()->get([defaults](velisto::RestResult<velisto::VersionResponseDTO> answer) {
            if (answer) defaults->restControllerManagerVersion.setWrappedValue(answer.value().apiVersion);
        });
    });
    dndPushPanager_->setRestControllerManager(manager);
}

void QVServiceManager::backgroundAfterFirstWindow(std::function<void()> work) {
    // Copies the background function, so the held work does not depend on this object. `work` is
    // moved out when it runs, hence the hold must call it at most once.
    auto send = [background = env_.background, work = std::move(work)]() mutable { background(std::move(work)); };
    if (env_.afterFirstWindow)
        env_.afterFirstWindow(std::move(send));
    else
        send();
}

// Weaker than _isLoggedIn(): RPC data with a secret but no session ID or host pass here and fail
// there.
bool QVServiceManager::hasValidCredentials() {
    if (keychain().restUserData(false)) return true;
    const auto rpc = keychain().rpcUserData();
    return rpc && rpc->secret && !rpc->secret->empty();
}

// REST data take precedence: if they exist with an empty host, the answer is false even when RPC
// data name a server. RPC data alone need a host, a secret and a session ID.
bool QVServiceManager::_isLoggedIn() {
    const auto rest = keychain().restUserData(false);
    const auto rpc = keychain().rpcUserData();
    const std::string server = rest ? rest->host() : (rpc ? rpc->host : std::string());
    if (server.empty()) {
        log().error("No Server Configured");
        return false;
    }
    if (rest) {
        log().error("Rest Data Available. Current Version: " +
                    std::to_string(sharedDefaults().restControllerManagerVersion.wrappedValue()));
        return true;
    }
    if (rpc && rpc->secret && !rpc->secret->empty() && !rpc->sessionID.empty()) {
        log().error("RPCData Available");
        return true;
    }
    log().error("Server Available but no Credentials Available");
    return false;
}

// The state is worked out from the keychain at every call, which also logs a line each time, even
// when nothing is published.
void QVServiceManager::updateLoggedIn() {
    const bool now = _isLoggedIn();
    if (now != loggedIn_.value()) loggedIn_.send(now);
}

platform::Publisher<bool> QVServiceManager::loggedInPublisher() const { return loggedIn_.publisher(); }

// The provider passed to create() locks mutex_ through restControllerManager(). As this mutex is
// not recursive and is held here, the provider may only be called after create() has returned.
std::shared_ptr<framework::ServerSettingsManager> QVServiceManager::settingsManager() {
    std::lock_guard lock(mutex_);
    if (!settingsManager_) {
        std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
        framework::ServerSettingsEnvironment environment;
        environment.defaults = env_.sharedDefaults.get();
        settingsManager_ = framework::ServerSettingsManager::create(
            [weakSelf]() -> std::shared_ptr<velisto::RestControllerManager> {
                auto self = weakSelf.lock();
                return self ? self->restControllerManager() : nullptr;
            },
            environment);
    }
    return settingsManager_;
}

// Takes mutex_, so it must not be called by code that already holds it. The lock also keeps two
// first callers from making two objects.
NetworkInfoManager& QVServiceManager::networkInfoManager() {
    std::lock_guard lock(mutex_);
    if (!networkInfoManager_) networkInfoManager_ = std::make_unique<NetworkInfoManager>(weak_from_this());
    return *networkInfoManager_;
}

// Returns a copy of the pointer, so a caller can finish its request on the old manager while a
// logout or login replaces it.
std::shared_ptr<velisto::RestControllerManager> QVServiceManager::restControllerManager() const {
    std::lock_guard lock(mutex_);
    return restControllerManager_;
}

void QVServiceManager::setRestControllerManager(std::shared_ptr<velisto::RestControllerManager> manager) {
    std::lock_guard lock(mutex_);
    restControllerManager_ = std::move(manager);
}

// Clears memory only: the keychain entries and the published login state are left to the caller.
// The count goes up first, so that a pending late read notices the logout before the members are
// cleared.
void QVServiceManager::forgetLogin() {
    logouts_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        restControllerManager_.reset();
        authInfo_.reset();
        account_.reset();
    }
    // Outside the lock, so code run by this call may itself ask for restControllerManager()
    // without blocking on mutex_.
    dndPushPanager_->setRestControllerManager(nullptr);
}

}  // namespace app
