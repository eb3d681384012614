#pragma once
// Everything the application delegate reaches outside itself, in one
// interface: the program's ProcessNeighbours implements it with the real
// services, tests with recording fakes. Each operation is one step of the
// launch, of the SIP set-up or of the life cycle; the delegate decides the
// order and the thread, the neighbours only carry the step out.

#include <functional>
#include <optional>
#include <string>

#include "platform/AppState.h"

namespace app {

enum class RegisterAccountReason;

class LaunchNeighbours {
public:
    virtual ~LaunchNeighbours() = default;

    // --- launch (main thread) ---------------------------------------------
    virtual void migrateStandardDefaults() = 0;
    // No system metric manager on Linux: a no-op there.
    virtual void subscribeSystemMetrics() = 0;
    virtual void startRuntimeClock() = 0;
    virtual std::optional<std::string> deviceIdentifierHash() = 0;
    virtual void storeDeviceIdentifierHash(const std::optional<std::string>& hash) = 0;
    virtual void updateConfiguration() = 0;
    virtual void deleteAllUserDataIfRequested() = 0;
    virtual void setSpeakerRouteName() = 0;
    virtual void initializeFirstLaunchFlag() = 0;
    virtual void registerIncludesCallsInRecentsDefault() = 0;
    virtual void applyLogSettingsToSIP() = 0;
    virtual void createServiceManagerAndConfigureLogger() = 0;
    virtual void beginAppStartBackgroundTask() = 0;
    virtual void startCrashReporting() = 0;
    virtual void trackEvent(const std::string& rawName) = 0;
    virtual void applyThemeBindings() = 0;
    virtual platform::AppState applicationState() = 0;
    // The application name, version and build texts of the bundle.
    virtual std::string bundleName() = 0;
    virtual std::string bundleVersion() = 0;
    virtual std::string bundleBuild() = 0;
    // Whether a watch companion can be linked (never on Linux).
    virtual bool watchSupported() = 0;
    virtual void startWatchConnection() = 0;
    // Posts "DidHandleShortCutItemNotification" with the shortcut's type.
    virtual void postShortcutItem(const std::string& type) = 0;
    virtual void storeStartupDate() = 0;
    virtual void registerForRemoteNotifications() = 0;
    // Asks the server's version when a REST login exists; the completion
    // gets the version text (none: unknown, error or no login).
    virtual void fetchServerVersion(std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void postNotification(const std::string& name) = 0;
    virtual void registerBackgroundRefreshTask() = 0;
    virtual void installBackgroundTimeEndingHook() = 0;
    virtual void loadDesktopPlugin() = 0;
    // Subscribes `onLoggedIn` to the login flag (its current value at once).
    virtual void observeLoggedIn(std::function<void(bool)> onLoggedIn) = 0;
    virtual void closeCallAndSettingsScenes() = 0;
    virtual void logInfo(const std::string& text) = 0;
    virtual void logWarning(const std::string& text) = 0;
    virtual void logError(const std::string& text) = 0;

    // --- SIP set-up (background queue) --------------------------------------
    virtual void applySIPSettings(const std::string& appName, const std::string& appIdentifier) = 0;
    // The SIP event receiver, the ring tone and the phone states, made before
    // the layer starts so that initiateSIPInstances hands the receiver over.
    virtual void createCallControl() = 0;
    virtual void initiateSIPInstances() = 0;
    virtual void configureOpus(std::function<void(bool)> completion) = 0;
    virtual void wrapDeregistrationRule() = 0;
    virtual void installMediaErrorHook() = 0;
    virtual void enableReinviteAndCallKitMode() = 0;
    virtual void setAccountTimeout(double seconds) = 0;
    virtual void accessTechnologyDidChange() = 0;

    // --- life cycle ---------------------------------------------------------
    virtual void loadSharedConfig() = 0;
    virtual bool sipAreaNotLoggedIn() = 0;
    virtual void markSIPAreaInProgress() = 0;
    virtual void registerSIPAccount(RegisterAccountReason reason) = 0;
    virtual void storeLastLocalNotificationNow() = 0;
    virtual bool hasValidCredentialsAndRestManager() = 0;
    virtual void reloadCodecList() = 0;
    virtual void relistSIPCalls() = 0;
    // "notLogedIn", "ok", ... of the chat area.
    virtual std::string xmppAreaState() = 0;
    virtual void markXMPPAreaInProgress() = 0;
    virtual void updateChatTarget(bool connected) = 0;
    virtual bool chatTargetDisconnected() = 0;
    virtual void checkIfCellularDataRestricted() = 0;
    virtual void updateBadgeCountThrottled() = 0;
    virtual void endDefaultBackgroundTask() = 0;
    virtual void beginDefaultBackgroundTask() = 0;
    virtual void scheduleAppRefreshTask() = 0;
    // Termination.
    virtual void shutdownIM() = 0;
    virtual void closeChatRepository() = 0;
    virtual void stopCrashReporting() = 0;
    virtual void unsubscribeSystemMetrics() = 0;
    // Removes (and so de-registers) every SIP account, then stops the SIP
    // engine, waiting at most `limitSeconds`.
    virtual void deregisterAndShutDownSIP(double limitSeconds) = 0;

    // --- queues ---------------------------------------------------------------
    virtual void background(std::function<void()> work) = 0;
    virtual void backgroundAfter(double seconds, std::function<void()> work) = 0;
    virtual void mainAfter(double seconds, std::function<void()> work) = 0;
    // On the main queue once the first window is on screen (or, for a start
    // whose window is never shown, a short while after launch).
    virtual void afterFirstWindow(std::function<void()> work) = 0;
};

}  // namespace app
