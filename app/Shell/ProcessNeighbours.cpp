#include "app/Shell/ProcessNeighbours.h"

#include "app/Service/PEPStateManager.h"
#include "app/ViewController/Conversation/View/ConversationServices.h"
#include "app/WalkThrough/DesktopContactsAccess.h"
#include "app/WalkThrough/WalkThroughPasswordPage.h"
#include "platform/DefaultsSuite.h"

#include <chrono>
#include <future>
#include <mutex>

#include "BackgroundManager/BackgroundManager.h"
#include "QVLogging/ChatLibLogBridge.h"
#include "QVLogging/LogConfiguration.h"
#include "QVLogging/Logger.h"
#include "framework/EventTracker/EventTracker.h"
#include "pjsipkit/push/SIPPushManager.h"
#include "QVLogging/LoggerProvider.h"
#include "VelistoRestConnector/MaintainanceControllerRestController.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "app/Service/BackgroundScheduler.h"
#include "app/Util/Extensions/ProgramOutgoingCalls.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Scenes/AlertManager.h"
#include "app/Scenes/SceneCoordinator.h"
#include "app/Service/LocalNotificationBound.h"
#include "app/Service/LogSendHelper.h"
#include "app/Service/MacPluginService.h"
#include "app/Service/QVServiceManager/NetworkInfoManager.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "app/Service/QVServiceManager/ServiceLogin.h"
#include "app/Service/VelistoMessageHandler/ProcessChatService.h"
#include "app/Util/Extensions/AppDelegateCallbacks.h"
#include "app/Shell/DeviceIdentifier.h"
#include "app/Shell/RestTrustSetting.h"
#include "app/Shell/ShortcutArguments.h"
#include "app/Shell/ApplicationColors.h"
#include "app/Util/Extensions/SystemPreferenceTarget.h"
#include "app/Shell/ThemeBindings.h"
#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DazErerLogger.h"
#include "app/Shell/StoredValueMigration.h"
#include "app/ViewController/ProgramDialWaitingScreen.h"
#include "app/Util/QZUserDefaults.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPLayer.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPSettings.h"
#include "pjsipkit/SIPUserAgent.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "pjsipkit/media/AudioSessionManager.h"
#include "pjsipkit/media/SIPCodecManager.h"
#include "platform/AppLifecycle.h"
#include "platform/DefaultsSuite.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "app/Shell/ProgramCrashReporting.h"
#include "app/Shell/FirstWindowGate.h"
#include "uikit/QuitApplication.h"

namespace app {

struct ProcessNeighbours::State {
    std::vector<std::string> arguments;
    std::mutex mutex;
    std::vector<platform::Cancellable> tokens;
    std::shared_ptr<LogSendHelper> logSendHelper;
    ServiceEnvironment environment;
    ProgramCrashReporting crashReporting;
    ProcessChatService chat;
    std::shared_ptr<AppDelegateCallbacks> callbacks;
    std::shared_ptr<FirstWindowGate> firstWindow;  // made with the first work it holds
};

namespace {

std::chrono::steady_clock::duration processSeconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

qvlogging::ChatLibLogControl chatLibraryLogControl() {
    qvlogging::ChatLibLogControl control;
    control.setLogVerbosityLevel = [](qvlogging::ChatLibLogLevel level) {
        dazererkit::DazErerLogger::setLogVerbosityLevel(level);
    };
    control.setLoggingFunc = [](qvlogging::ChatLibLogSink sink) {
        if (!sink) {
            dazererkit::DazErerLogger::setLoggingFunc(nullptr);
            return;
        }
        dazererkit::DazErerLogger::setLoggingFunc(
            [sink = std::move(sink)](const std::string& tag, const std::string& text) { sink(tag, text); });
    };
    return control;
}

StoredValueMigration processMigration() {
    auto standard = platform::DefaultsSuite::standard();
    return StoredValueMigration(standard, framework::SharedDefaults::shared(), qvlogging::LoggerProvider::shared(),
                                [standard] { framework::QZKeychain::shared().resetAppData(standard); });
}

}  // namespace

ProcessNeighbours::ProcessNeighbours(std::vector<std::string> arguments, ServiceEnvironment environment)
    : state_(std::make_unique<State>()) {
    state_->arguments = std::move(arguments);
    state_->environment = std::move(environment);
}

ProcessNeighbours::~ProcessNeighbours() = default;

void ProcessNeighbours::startCrashReporting() {
    state_->crashReporting = makeProgramCrashReporting();
    state_->crashReporting.handler->start();
}

// Termination is a clean end: the crash service goes off and the run
// marker with it.
void ProcessNeighbours::stopCrashReporting() {
    if (!state_->crashReporting.client) return;
    state_->crashReporting.client->setEnabled(false);
    state_->crashReporting.client->markCleanExit();
}

void ProcessNeighbours::migrateStandardDefaults() { processMigration().migrateStandardDefaults(); }
void ProcessNeighbours::startRuntimeClock() { RuntimeLog::shared(); }
std::optional<std::string> ProcessNeighbours::deviceIdentifierHash() { return app::deviceIdentifierHash(); }
void ProcessNeighbours::storeDeviceIdentifierHash(const std::optional<std::string>& hash) {
    framework::SharedDefaults::shared().identifierForVendorAndApp.setWrappedValue(hash);
}
void ProcessNeighbours::updateConfiguration() { processMigration().updateConfiguration(); }
void ProcessNeighbours::deleteAllUserDataIfRequested() {
    processMigration().deleteAllUserDataIfRequested(state_->arguments);
}
void ProcessNeighbours::setSpeakerRouteName() {
    sip::AudioSessionManager::shared()->setDescriptionForSpeaker(framework::L10n::lautsprecher());
}
void ProcessNeighbours::initializeFirstLaunchFlag() { processMigration().initializeFirstLaunchFlag(); }
void ProcessNeighbours::registerIncludesCallsInRecentsDefault() {
    QZUserDefaults::registerDefaults({{QZUserDefaults::Keys::includesCallsInRecents, true}});
}
void ProcessNeighbours::createServiceManagerAndConfigureLogger() {
    // From here on the window is built: a desktop keyring behind a silent
    // session bus is opened on the pool, and the service shows the login
    // as pending meanwhile, instead of the main thread waiting its bound.
    framework::QZKeychain::shared().keepMainThreadFromWaiting();
    auto environment = std::move(state_->environment);
    // The presenter lives to process end; the environment only borrows it.
    if (!environment.alertPresenter) {
        environment.alertPresenter =
            std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {});
    }
    if (!environment.passwordPage) environment.passwordPage = std::make_shared<WalkThroughPasswordPage>();
    if (!environment.afterFirstWindow) {
        // The gate is the main thread's: work handed over from elsewhere
        // reaches it through the main queue; once the gate is gone (the
        // run ended) it runs at once.
        std::weak_ptr<FirstWindowGate> gate = firstWindowGate();
        environment.afterFirstWindow = [gate](std::function<void()> work) {
            auto hold = [gate, work = std::move(work)]() mutable {
                if (auto open = gate.lock())
                    open->whenShown(std::move(work));
                else
                    work();
            };
            if (platform::MainQueue::isMainThread())
                hold();
            else
                platform::MainQueue::async(std::move(hold));
        };
    }
    // The chat library's own lines (its drops and refusals among them) go to
    // the program's log; without a sink it writes nowhere.
    if (!environment.dazererLogControl.setLoggingFunc) environment.dazererLogControl = chatLibraryLogControl();
    DesktopContactsAccess::install(environment.standardDefaults ? environment.standardDefaults
                                                                : platform::DefaultsSuite::standard());
    // The chat engine and repository are made here and shared by the chat
    // service, the timelines, the notifications and call control; the chat
    // service itself reaches the service object only when it runs.
    // A private CA for the chat server covers its attachment server too;
    // without one both use the system's trust store.
    const auto chatCa = chatCaFileSetting();
    if (chatCa) dazererkit::AppInterfaceBridge::setTrustedCaFile(chatCa->string());
    auto chat =
        installProcessChatService([] { return app::deviceIdentifierHash(); }, environment.ownPresenceRefreshDelay);
    if (!environment.chatService) environment.chatService = chat.chatService;
    if (!environment.messenger) environment.messenger = chat.messenger;
    if (!environment.updateOwnPEPStateIfNeeded) environment.updateOwnPEPStateIfNeeded = chat.updateOwnPEPStateIfNeeded;
    if (!environment.presenceDatabaseAvailable)
        environment.presenceDatabaseAvailable = [] { PEPStateManager::shared().onDatabaseBecameAvailable(); };
    if (!environment.timelineChat) environment.timelineChat = chat.timelineChat;
    ConversationServices::current() = programConversationServices(chatEngineOf(chat));
    // Made before any window: the main window hands its navigation to it,
    // and the missed calls and the chat messages are posted through it.
    ProcessNotificationScreens screens;
    screens.openCallScene = [] { SceneCoordinator::openCallScene(); };
    screens.alerts = std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {});
    screens.openNotificationSettings = [] { openAppSettings(SystemPreferenceTarget::notification); };
    screens.afterFirstWindow = environment.afterFirstWindow;
    auto notifications = installProcessNotificationManager(chat, std::move(screens));
    if (!environment.userNotificationManager) environment.userNotificationManager = notifications;
    // The scan of the log folder for old files waits for the first window
    // and then runs on a pool thread: at the start it took the main thread's
    // time that the first frame needed.
    qvlogging::LogConfiguration::shared().setOldLogCleanUpScheduler(
        [afterFirstWindow = environment.afterFirstWindow](std::function<void()> cleanUp) {
            afterFirstWindow([cleanUp = std::move(cleanUp)] { platform::GlobalQueue::async(cleanUp); });
        });
    QVServiceManager::installEnvironment(std::move(environment));
    QVServiceManager::sharedInstance();
    ServiceLogging::configureLogger();
    // The chat service's environment reaches the service object, so it is
    // made only now; its message road is in place before any chat start.
    installProcessChatMessaging(chat, notifications, platform::HttpTrustOptions{std::nullopt, chatCa});
    std::lock_guard lock(state_->mutex);
    state_->chat = std::move(chat);
}

void ProcessNeighbours::applyThemeBindings() {
    registerApplicationColors();
    auto bound = ThemeBindings::apply();
    std::lock_guard lock(state_->mutex);
    for (auto& token : bound) state_->tokens.push_back(std::move(token));
}

void ProcessNeighbours::applyLogSettingsToSIP() { LogSendHelper::applyLogSettingsToSIP(); }

// The platform answers the registration later on the main thread, with the
// token or the failure; a desktop has no remote-notification service, so
// the answer is the failure, which the delegate's callback logs.
void ProcessNeighbours::registerForRemoteNotifications() {
    std::shared_ptr<AppDelegateCallbacks> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->callbacks) {
            AppDelegateCallbacks::Environment env;
            env.storeAppPushToken = [](const std::string& hex) {
                framework::SharedDefaults::shared().appPushToken.setWrappedValue(hex);
            };
            env.registerAppPushToken = [](double sanityInterval, std::function<void(std::string)> completion) {
                QVServiceManager::sharedInstance()->dndPushPanager().registerCurrentAppPushTokenConsideringDNDAndEnabledChat(
                    sanityInterval, [completion = std::move(completion)](std::optional<framework::DNDPushManagerError> error) {
                        completion(error ? error->description() : std::string("success"));
                    });
            };
            env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
            env.mainAfter = [](double seconds, std::function<void()> work) {
                platform::MainQueue::asyncAfter(processSeconds(seconds), std::move(work));
            };
            env.logger = qvlogging::LoggerProvider::shared();
            state_->callbacks = std::make_shared<AppDelegateCallbacks>(std::move(env));
        }
        callbacks = state_->callbacks;
    }
    platform::MainQueue::async([callbacks] {
        callbacks->didFailToRegisterForRemoteNotificationsWithError(kNoRemoteNotificationService);
    });
}

void ProcessNeighbours::registerBackgroundRefreshTask() { BackgroundScheduler::shared().register_(); }
void ProcessNeighbours::scheduleAppRefreshTask() { BackgroundScheduler::shared().sceduleAppRefreshTask(); }
void ProcessNeighbours::accessTechnologyDidChange() {
    QVServiceManager::sharedInstance()->networkInfoManager().accessTechnologyDidChange();
}
void ProcessNeighbours::checkIfCellularDataRestricted() {
    QVServiceManager::sharedInstance()->networkInfoManager().checkIfCellularDataRestricted();
}

void ProcessNeighbours::updateChatTarget(bool connected) { updateProcessChatTarget(connected); }
bool ProcessNeighbours::chatTargetDisconnected() { return processChatTargetDisconnected(); }
// At termination the engine is logged off without the restart a chat
// shutdown otherwise ends with.
void ProcessNeighbours::shutdownIM() { logOffProcessChat(); }
void ProcessNeighbours::closeChatRepository() { closeProcessChatRepository(); }
void ProcessNeighbours::trackEvent(const std::string& rawName) {
    framework::EventTracker::trackEvent(rawName, {}, framework::EventTrackerFlag::no);
}
void ProcessNeighbours::beginAppStartBackgroundTask() {
    backgroundmanager::BackgroundManager::shared().startAppStartCompletionBackgroundTask();
}
void ProcessNeighbours::beginDefaultBackgroundTask() {
    backgroundmanager::BackgroundManager::shared().startDefaultAppCompletionBackgroundTask();
}
void ProcessNeighbours::endDefaultBackgroundTask() { backgroundmanager::BackgroundManager::shared().endDefaultAppCompletionBackroundTask(); }
void ProcessNeighbours::installBackgroundTimeEndingHook() {
    std::weak_ptr<MessengerLink> messenger;
    {
        std::lock_guard lock(state_->mutex);
        messenger = state_->chat.messenger;
    }
    backgroundmanager::BackgroundManager::shared().onBackgroundTimeEnding = [messenger] {
        sip::SIPPushManager::shared()->resetAndFreeTCPTransport();
        if (auto chat = messenger.lock()) chat->disconnectClient(kBackgroundEndChatTimeout, [] {});
    };
}
void ProcessNeighbours::loadSharedConfig() {
    std::lock_guard lock(state_->mutex);
    if (!state_->logSendHelper) state_->logSendHelper = LogSendHelper::create(LogSendHelper::buildOptions());
    state_->logSendHelper->loadSharedConfigAndApply();
}
platform::AppState ProcessNeighbours::applicationState() { return platform::AppLifecycle::shared().current(); }
std::string ProcessNeighbours::bundleName() { return "Calvoria"; }
std::string ProcessNeighbours::bundleVersion() { return Bundle::main().appVersion; }
std::string ProcessNeighbours::bundleBuild() { return Bundle::main().buildNumber; }
void ProcessNeighbours::postShortcutItem(const std::string& type) {
    // The first hop runs behind the main scene's activation request, the
    // second after the scene it connects has made the main window.
    platform::MainQueue::async([type] { platform::MainQueue::async([type] { app::postShortcutItem(type); }); });
}
void ProcessNeighbours::storeStartupDate() {
    // The date is taken now; its write (a file synced twice) leaves the
    // main thread, which it held before the first window.
    const double now = framework::Date::now().timeIntervalSinceReferenceDate;
    platform::GlobalQueue::async([now] { platform::DefaultsSuite::standard()->set("startupDate", now); });
}

void ProcessNeighbours::fetchServerVersion(std::function<void(std::optional<std::string>)> completion) {
    auto manager = QVServiceManager::sharedInstance()->restControllerManager();
    if (!manager || !manager->maintainanceControllerRestController()) return;
    manager->maintainanceControllerRestController()->get(
        [completion = std::move(completion)](const velisto::RestResult<velisto::VersionResponseDTO>& result) {
            ServiceLogin::handleServerVersionResult(result, [completion](velisto::RestResult<std::string> version) {
                if (version.ok()) completion(version.value());
            });
        });
}

void ProcessNeighbours::postNotification(const std::string& name) {
    platform::MainQueue::async([name] { platform::NotificationCenter::defaultCenter().post(name); });
}

void ProcessNeighbours::loadDesktopPlugin() { MacPluginService::shared().loadPlugin(); }

void ProcessNeighbours::observeLoggedIn(std::function<void(bool)> onLoggedIn) {
    // The stored login as it is now, not the start value of the flag.
    QVServiceManager::sharedInstance()->updateLoggedIn();
    auto token = QVServiceManager::sharedInstance()->loggedInPublisher().subscribe([onLoggedIn](bool loggedIn) {
        platform::MainQueue::asyncAfter(std::chrono::seconds(1), [onLoggedIn, loggedIn] { onLoggedIn(loggedIn); });
    });
    std::lock_guard lock(state_->mutex);
    state_->tokens.push_back(std::move(token));
}

void ProcessNeighbours::closeCallAndSettingsScenes() {
    SceneCoordinator::closeCallScene();
    SceneCoordinator::closeSettingsScene();
}

void ProcessNeighbours::logInfo(const std::string& text) { qvlogging::LoggerProvider::shared()->info(text); }
void ProcessNeighbours::logWarning(const std::string& text) { qvlogging::LoggerProvider::shared()->warning(text); }
void ProcessNeighbours::logError(const std::string& text) { qvlogging::LoggerProvider::shared()->error(text); }

void ProcessNeighbours::applySIPSettings(const std::string& appName, const std::string& appIdentifier) {
    auto& settings = sip::SIPSettings::shared();
    settings.setIgnoreDuplicateIncomingCalls(false);
    settings.setIgnoreIncomingCallsWithoutQVPushID(true);
    settings.setPoolSize(200);
    settings.setPushRegistryStartDelay(0.25);
    settings.setDefaultStunName(sip::SIPSettings::kDefaultStunName);
    settings.setAppName(appName);
    settings.setDisableCallDumpCreation(false);
    settings.setAppIdentifier(appIdentifier);
    settings.setAllowMultibleThreads(true);
}

void ProcessNeighbours::createCallControl() {
    ProgramCallControl::Options options;
    options.service = QVServiceManager::sharedInstance();
    options.alerts = std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {});
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->logSendHelper) state_->logSendHelper = LogSendHelper::create(LogSendHelper::buildOptions());
        options.logSendHelper = state_->logSendHelper;
    }
    options.terminate = [] { platform::MainQueue::async([] { uikit::quitApplication(); }); };
    // The screens' dial requests place their calls through the program's outgoing calls.
    // Their waiting screen, put up from the requesting screen, goes on the request's first outcome.
    options.waitingScreen = makeProgramDialWaitingScreen(qvlogging::LoggerProvider::shared());
    auto outgoingEnv = makeProgramOutgoingCallEnvironment(options.service, options.alerts, qvlogging::LoggerProvider::shared());
    options.waitingScreen->watch(outgoingEnv);
    options.outgoing = std::make_shared<OutgoingCallManager>(std::move(outgoingEnv));
    // "Go to settings" of the no-call-possible alert: the settings window, which holds the telephony pane.
    options.openTelephonySettings = [] { SceneCoordinator::openSettingsScene(); };
    auto control = ProgramCallControl::make(std::move(options));
    {
        // The own phone state reaches the chat presence through the chat engine.
        std::lock_guard lock(state_->mutex);
        if (control && state_->chat.phoneStatus) control->setChat(state_->chat.phoneStatus);
    }
    ProgramCallControl::setShared(std::move(control));
}

void ProcessNeighbours::initiateSIPInstances() {
    sip::SIPLayerDelegates delegates;
    if (auto control = ProgramCallControl::shared()) control->connect(delegates);
    sip::SIPLayer::initiateInstances(delegates, [](const auto&) {});
}

void ProcessNeighbours::configureOpus(std::function<void(bool)> completion) {
    sip::SIPCodecManager::shared()->configureOpus(16000, 1, std::nullopt, std::nullopt, std::move(completion));
}

void ProcessNeighbours::wrapDeregistrationRule() {
    auto accounts = sip::SIPAccountManager::shared();
    std::weak_ptr<sip::SIPAccountManager> weakAccounts = accounts;
    // The previous rule as it stands now; the account manager's own rule
    // when none was set.
    auto previous = [weakAccounts](const sip::Account&) {
        auto manager = weakAccounts.lock();
        return manager ? manager->defaultDeregistrationRule() : sip::SIPAccountManager::DeregistrationRule::shouldBeRegistered;
    };
    accounts->setAcountDeregistrationRule([previous](const sip::Account& account) {
        if (sip::SIPCallManager::shared()->isOneExternalCallRegistered()) {
            return sip::SIPAccountManager::DeregistrationRule::shouldBeRegistered;
        }
        return previous(account);
    });
}

void ProcessNeighbours::installMediaErrorHook() {
    auto control = ProgramCallControl::shared();
    if (!control || !control->receiver()) return;
    std::weak_ptr<SIPDelegateHandler> receiver = control->receiver();
    sip::SIPLogfileManager::shared().setOnMediaError170488Detected([receiver] {
        if (auto handler = receiver.lock()) handler->on170488Error();
    });
}

void ProcessNeighbours::enableReinviteAndCallKitMode() {
    sip::SIPSettings::shared().setReinviteCallsAfterNetChange(true);
    sip::SIPSettings::shared().setCallKitMode(true);
}

void ProcessNeighbours::setAccountTimeout(double seconds) { sip::SIPAccountManager::shared()->setAccountTimeout(seconds); }


bool ProcessNeighbours::sipAreaNotLoggedIn() {
    return AppErrorStateStore::shared().value(AppErrorStateStore::Key::sip) == AppErrorState::notLogedIn;
}
void ProcessNeighbours::markSIPAreaInProgress() {
    AppErrorStateStore::shared().set(AppErrorState::inProgress, AppErrorStateStore::Key::sip);
}
void ProcessNeighbours::registerSIPAccount(RegisterAccountReason reason) {
    QVServiceManager::sharedInstance()->registerSIPAccount(reason);
}
void ProcessNeighbours::storeLastLocalNotificationNow() {
    // Asked for on each activation, the start's included: the write (a
    // locked file replaced and synced) goes to a background queue so the
    // first window is not held back by it. The moment is taken when asked.
    const auto now = framework::Date::now();
    platform::GlobalQueue::async([now] { raiseLocalNotificationBound(framework::SharedDefaults::shared(), now); });
}
bool ProcessNeighbours::hasValidCredentialsAndRestManager() {
    auto manager = QVServiceManager::sharedInstance();
    return manager->hasValidCredentials() && manager->restControllerManager() != nullptr;
}
void ProcessNeighbours::reloadCodecList() {
    auto service = QVServiceManager::sharedInstance();
    auto manager = service->restControllerManager();
    if (!manager || !manager->sipControllerRestController()) return;
    std::weak_ptr<QVServiceManager> weakService = service;
    manager->sipControllerRestController()->getCodecs(
        [weakService](const velisto::RestResult<std::vector<velisto::SipCodecResponseDTO>>& result) {
            auto owner = weakService.lock();
            if (!owner) return;
            owner->handleCodecListResult(result, [weakService](auto codecs, auto) {
                if (auto again = weakService.lock()) again->checkPreferredCodec(codecs);
            });
        });
}

void ProcessNeighbours::relistSIPCalls() {
    auto control = ProgramCallControl::shared();
    std::weak_ptr<SIPDelegateHandler> receiver = control ? control->receiver() : nullptr;
    sip::SIPCallManager::shared()->listAllCalls([receiver](auto calls) {
        auto handler = receiver.lock();
        if (!handler) return;
        for (const auto& call : calls) handler->onCallUpdate(call);
    });
}

void ProcessNeighbours::updateBadgeCountThrottled() { QVServiceManager::sharedInstance()->badgeManager().requestBadgeUpdate(); }

std::string ProcessNeighbours::xmppAreaState() {
    switch (AppErrorStateStore::shared().value(AppErrorStateStore::Key::xmpp)) {
        case AppErrorState::ok: return "ok";
        case AppErrorState::inProgress: return "inProgress";
        case AppErrorState::notLogedIn: return "notLogedIn";
        case AppErrorState::unknown: return "unknown";
        case AppErrorState::error: return "error";
        case AppErrorState::notEnabled: return "notEnabled";
    }
    return "unknown";
}
void ProcessNeighbours::markXMPPAreaInProgress() {
    AppErrorStateStore::shared().set(AppErrorState::inProgress, AppErrorStateStore::Key::xmpp);
}

void ProcessNeighbours::deregisterAndShutDownSIP(double limitSeconds) {
    if (auto control = ProgramCallControl::shared()) control->stop();  // the presence light goes off
    auto removed = std::make_shared<std::promise<void>>();
    auto future = removed->get_future();
    // This thread waits: the removals report where they finish, not on the
    // main queue, which would only run once the wait has given up.
    sip::SIPAccountManager::shared()->removeAllAccounts([removed](const auto&) { removed->set_value(); },
                                                        sip::SIPAccountManager::RemovalReport::whereFinished);
    if (future.wait_for(processSeconds(limitSeconds)) != std::future_status::ready) {
        logError("SIP accounts not removed in time; shutting the SIP stack down anyway");
    }
    sip::SIPUserAgent::shared()->shutdown();
}

void ProcessNeighbours::background(std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); }
void ProcessNeighbours::backgroundAfter(double seconds, std::function<void()> work) {
    platform::GlobalQueue::asyncAfter(processSeconds(seconds), std::move(work));
}
void ProcessNeighbours::mainAfter(double seconds, std::function<void()> work) {
    platform::MainQueue::asyncAfter(processSeconds(seconds), std::move(work));
}
void ProcessNeighbours::afterFirstWindow(std::function<void()> work) {
    firstWindowGate()->whenShown(std::move(work));
}

std::shared_ptr<FirstWindowGate> ProcessNeighbours::firstWindowGate() {
    if (!state_->firstWindow) state_->firstWindow = std::make_shared<FirstWindowGate>();
    return state_->firstWindow;
}

}  // namespace app
