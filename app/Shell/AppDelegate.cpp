/*
 * Runs the start-up steps in a numbered order, then moves SIP registration and the chat connection
 * along on activation, foreground, background and termination. didFinishLaunching hooks up the
 * life-cycle observers first and leaves the SIP set-up until after the first window. Registration
 * is asked for by the activation and foreground handlers, not by that set-up. Slow steps are
 * queued through n_, and the static helpers take the shared pointer as a parameter, so a queued
 * call to them needs no live delegate. Chat follows one switch, updateChatTarget, set true on
 * foreground and false on background.
 */
#include "app/Shell/AppDelegate.h"

#include <sstream>

#include "app/Service/QVServiceManager/RegisterAccountReason.h"
#include "app/Shell/LaunchNeighbours.h"
#include "platform/AppLifecycle.h"
#include "platform/FreedMemory.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

// Seconds from the first window until start-up work has settled.
constexpr double kStartupSettleSeconds = 10.0;

// Each piece counts only up to its first non-digit, so "2.17-rc1" gives {2, 17} and "2.x" gives
// {2, 0}. Empty text gives no parts at all.
std::vector<long> dottedVersionParts(const std::string& text) {
    std::vector<long> parts;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, '.')) {
        long value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') break;
            // Stops before the multiplication can overflow: the largest value that gets through
            // becomes 1000000009, which fits even a 32-bit long.
            if (value > 100000000) break;
            value = value * 10 + (c - '0');
        }
        parts.push_back(value);
    }
    return parts;
}

}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<LaunchNeighbours> neighbours, platform::NotificationCenter& center)
    : n_(std::move(neighbours)), center_(center) {}

AppDelegate::~AppDelegate() = default;

std::string AppDelegate::appName(const std::string& name, const std::string& platform, const std::string& version,
                                 const std::string& build) {
    // With an empty name, version "5.1" and build "200" this yields "DavirAzizu macOS 5.1_B200"
    // for the platform name used here.
    return (name.empty() ? std::string(kDefaultBundleName) : name) + " " + platform + " " + version + "_B" + build;
}

// Compares number by number, not as text: "2.9" is below "2.17" because 9 < 17. An empty version
// counts as zeros and so fails against 2.17.
bool AppDelegate::versionSupported(const std::string& version, const std::string& minimum) {
    auto have = dottedVersionParts(version);
    auto need = dottedVersionParts(minimum);
    const auto size = std::max(have.size(), need.size());
    // Without the padding a shorter vector would compare as less, and "2.17" would fail against a
    // minimum of "2.17.0".
    have.resize(size, 0);
    need.resize(size, 0);
    return have >= need;
}

bool AppDelegate::didFinishLaunching(const std::vector<std::pair<std::string, std::string>>& launchOptions) {
    setupObserversForAppLifeCicle();                      // 1
    n_->migrateStandardDefaults();                        // 2
    n_->subscribeSystemMetrics();                         // 3
    n_->startRuntimeClock();                              // 4
    n_->storeDeviceIdentifierHash(n_->deviceIdentifierHash());  // 5
    n_->updateConfiguration();                            // 6
    n_->deleteAllUserDataIfRequested();                   // 7
    n_->setSpeakerRouteName();                            // 8
    n_->initializeFirstLaunchFlag();                      // 9
    n_->registerIncludesCallsInRecentsDefault();          // 10
    n_->applyLogSettingsToSIP();                          // 11
    n_->createServiceManagerAndConfigureLogger();         // 12
    n_->beginAppStartBackgroundTask();                    // 13
    n_->startCrashReporting();                            // 14
    n_->trackEvent("start");                              // 15
    n_->applyThemeBindings();                             // 16
    // Read now and copied into the deferred SIP set-up, which therefore sees the state at launch,
    // not the one when it finally runs.
    const auto state = n_->applicationState();            // 17
    const auto name = n_->bundleName();
    const auto version = n_->bundleVersion();
    const auto build = n_->bundleBuild();
    auto neighbours = n_;
    // The SIP engine's load and the server's first TLS handshake wait for
    // the first window: begun at once, they took the CPU its first frame
    // needed. Registration follows activation, which that window brings.
    n_->afterFirstWindow([neighbours, name, version, build, state] {  // 18
        // A second hop: the first-window callback only queues the set-up, so the engine's load
        // does not run inside that callback.
        neighbours->background([neighbours, name, version, build, state] {
            configureSIPLayer(neighbours, name, version, build, state);
        });
    });
    n_->background([neighbours] {                         // 19
        if (neighbours->watchSupported()) {
            neighbours->startWatchConnection();
        } else {
            neighbours->trackEvent("appleWatchUnsported");
        }
    });
    // Only the first shortcut item is posted; other keys are passed over here and merely logged
    // further down.
    for (const auto& [key, value] : launchOptions) {         // 20
        if (key != kShortcutItemLaunchKey) continue;
        n_->postShortcutItem(value);
        break;
    }
    n_->storeStartupDate();                               // 21
    n_->registerForRemoteNotifications();                 // 22
    n_->afterFirstWindow([this] { serverVersionCheck(); });  // 23
    // Start-up work (the SIP engine's load, logging in, the first lists)
    // frees much between allocations that live on; once it has settled the
    // heap hands those pages back instead of keeping them at rest.
    n_->afterFirstWindow([neighbours] {
        neighbours->backgroundAfter(kStartupSettleSeconds, [] { platform::returnMemoryFreedByALargeLoad(); });
    });
    // Builds "[key: value, key: value]", or "[:]" when there are no options. A size above 1 means
    // an entry already follows the bracket, so a comma is due.
    std::string description = "[";                        // 24, 25
    for (const auto& [key, value] : launchOptions) {
        n_->logInfo("Found LaunchOptions Key: " + key);
        n_->logInfo("Value for LaunchOption: " + value);
        description += (description.size() > 1 ? ", " : "") + key + ": " + value;
    }
    description += launchOptions.empty() ? ":]" : "]";
    n_->logInfo("Did Finish Launching Finished with Options: " + description);
    n_->registerBackgroundRefreshTask();                  // 26
    n_->installBackgroundTimeEndingHook();                // 27
    n_->mainAfter(0.1, [neighbours] { neighbours->loadDesktopPlugin(); });  // 28
    n_->observeLoggedIn([neighbours](bool loggedIn) {     // 29 (the neighbour delays by 1 s)
        if (!loggedIn) neighbours->closeCallAndSettingsScenes();
    });
    return true;                                          // 30
}

// Runs on a background queue after the first window. The parameter n_ hides the member of the same
// name, which a static method could not reach anyway.
void AppDelegate::configureSIPLayer(const Neighbours& n_, const std::string& name, const std::string& version,
                                    const std::string& build, platform::AppState applicationState) {
    auto hash = n_->deviceIdentifierHash();
    // A machine without a usable identifier still gets SIP settings, under the device name
    // "default". The settings go in before the call control and the SIP instances are created.
    n_->applySIPSettings(appName(name, kPlatformName, version, build), hash.value_or("default"));  // 1
    n_->createCallControl();
    n_->initiateSIPInstances();                           // 2
    auto neighbours = n_;
    n_->configureOpus([neighbours](bool done) {           // 3
        neighbours->logInfo(std::string("Did Configure Opus: ") + (done ? "true" : "false"));
    });
    n_->wrapDeregistrationRule();                         // 4
    n_->installMediaErrorHook();                          // 5
    n_->enableReinviteAndCallKitMode();                   // 6
    n_->setAccountTimeout(kAccountTimeout);               // 7
    n_->accessTechnologyDidChange();                      // 8
    // Only a log line depends on the state; the set-up above is the same in the background.
    if (applicationState == platform::AppState::background) {  // 9
        n_->logInfo("Do not register SIP Account in Background.");
    }
}

void AppDelegate::serverVersionCheck() {
    auto neighbours = n_;
    n_->fetchServerVersion([neighbours](std::optional<std::string> version) {
        // A failed fetch (no version) stays silent, so an unreachable server is not reported as
        // too old. "2.16.9" does post, since 16 < 17.
        if (version && !versionSupported(*version, kMinimumServerVersion)) {
            neighbours->postNotification("unsupportedServerVersion");
        }
    });
}

// The callbacks use this, so they must not fire once the delegate is gone; their tokens are kept
// in the delegate itself. Each one logs and then calls the public handler, so a direct call to a
// handler does the same work without the log line.
void AppDelegate::setupObserversForAppLifeCicle() {
    tokens_.push_back(center_.addObserver(platform::AppLifecycle::kDidEnterBackground, [this](const platform::Notification&) {
        n_->logInfo("didEnterBackground");
        handleDidEnterBackground();
    }));
    tokens_.push_back(center_.addObserver(platform::AppLifecycle::kDidBecomeActive, [this](const platform::Notification&) {
        n_->logInfo("didBecomeActive");
        handleDidBecomeActive();
    }));
    tokens_.push_back(center_.addObserver(platform::AppLifecycle::kWillEnterForeground, [this](const platform::Notification&) {
        n_->logInfo("willEnterForeground");
        handleWillEnterForeground();
    }));
}

// Shared by the active and foreground handlers; when both events arrive, two registrations are
// queued, each with its own reason. The area is marked in progress at once, so it already shows
// that during the half second before registration starts.
void AppDelegate::registerSIPAfterActivation(bool willEnterForeground) {
    if (n_->sipAreaNotLoggedIn()) n_->markSIPAreaInProgress();
    auto neighbours = n_;
    const auto reason =
        willEnterForeground ? RegisterAccountReason::willEnterForeground : RegisterAccountReason::didBecomeActive;
    n_->backgroundAfter(0.5, [neighbours, reason] { neighbours->registerSIPAccount(reason); });
}

void AppDelegate::handleDidBecomeActive() {
    lastState_ = platform::AppState::active;
    n_->loadSharedConfig();
    registerSIPAfterActivation(false);
    n_->storeLastLocalNotificationNow();
    auto neighbours = n_;
    n_->mainAfter(3.5, [neighbours] {
        // Checked when the 3.5 seconds are over, not when they begin, so a login completed in
        // between still gets its codec list.
        if (neighbours->hasValidCredentialsAndRestManager()) neighbours->reloadCodecList();
    });
}

void AppDelegate::handleWillEnterForeground() {
    lastState_ = platform::AppState::foreground;
    n_->trackEvent("enterForeground");
    auto neighbours = n_;
    // The three seconds start counting once the background queue reaches this block, not at the
    // call.
    n_->background([neighbours] { neighbours->backgroundAfter(3.0, [neighbours] { neighbours->relistSIPCalls(); }); });
    registerSIPAfterActivation(true);
    n_->logInfo("VMH");
    n_->background([neighbours] { registerIMOnEnterForeground(neighbours); });
    // Looks again after the chat has had four seconds to connect through
    // registerIMOnEnterForeground.
    n_->mainAfter(4.0, [neighbours] { sanityCheck(neighbours, 4.0); });
    n_->checkIfCellularDataRestricted();
    serverVersionCheck();
    n_->updateBadgeCountThrottled();
    // Counterpart of beginDefaultBackgroundTask in handleDidEnterBackground.
    n_->endDefaultBackgroundTask();
}

void AppDelegate::registerIMOnEnterForeground(const Neighbours& n_) {
    const auto state = n_->xmppAreaState();
    // The odd spelling is part of the comparison: it has to match the state's text exactly, or the
    // area is never marked in progress here.
    if (state == "notLogedIn") {
        n_->logWarning("CSP: Set XMPP in Progress in onEnterForeground.");
        n_->markXMPPAreaInProgress();
    } else {
        n_->logInfo("Will now register IM with state " + state);
    }
    // Reached from both branches: the state decides the marking and the log line, never whether
    // the chat is switched on.
    n_->updateChatTarget(true);
}

void AppDelegate::chatSanityCheck(double afterSeconds) { sanityCheck(n_, afterSeconds); }

void AppDelegate::sanityCheck(const Neighbours& n_, double afterSeconds) {
    // The background test matters because the user may have left again during the delay;
    // reconnecting then would undo what unregisterIM did.
    if (!n_->chatTargetDisconnected() || n_->applicationState() == platform::AppState::background) return;
    std::ostringstream seconds;
    seconds.setf(std::ios::fixed);
    seconds.precision(1);
    seconds << afterSeconds;
    n_->logInfo("Executed Sanity Check " + seconds.str() +
                " after enter foreground. Now App is not in background but targetConnectionState is disconnected. "
                "Will now set TargetConnectionState to Connected. (VMH)");
    n_->updateChatTarget(true);
}

void AppDelegate::handleDidEnterBackground() {
    lastState_ = platform::AppState::background;
    n_->scheduleAppRefreshTask();
    n_->trackEvent("enterBackground");
    auto neighbours = n_;
    n_->background([neighbours] { unregisterIM(neighbours); });
    n_->updateBadgeCountThrottled();
    n_->beginDefaultBackgroundTask();
}

void AppDelegate::unregisterIM(const Neighbours& n_) {
    // Only a working connection is marked as in progress; from other states the mark is left
    // alone, yet the target is still switched off below.
    if (n_->xmppAreaState() == "ok") {
        n_->logWarning("CSP: Set XMPP in Progress in disconnect. should be notLogged in in short time.");
        n_->markXMPPAreaInProgress();
    }
    n_->updateChatTarget(false);
}

// Called directly by run once the event loop has returned, while the main queue is still
// installed. The chat engine stops before its repository closes, so the order of those two must
// stay. The error level is used for plain progress lines here.
void AppDelegate::applicationWillTerminate() {
    n_->trackEvent("applicationWillTerminate");
    n_->logError("Application Will Terminate");
    n_->logError("Will now ShutDown Dazerer");
    n_->shutdownIM();
    n_->logError("Will close Dazerer DB");
    n_->closeChatRepository();
    n_->logError("did close Dazerer DB");
    n_->stopCrashReporting();
    n_->unsubscribeSystemMetrics();
    // Calls must not go on reaching a closed program until the registration
    // expires.
    n_->deregisterAndShutDownSIP(3.0);
}

}  // namespace app
