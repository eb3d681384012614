#pragma once
// The application delegate's neighbours in the running program: the landed
// services of the process (settings, keychain, service manager, SIP layer,
// life-cycle bus, queues, chat service, background scheduler). A Linux
// desktop has no system metrics, no watch and no remote-notification
// service: the metric steps do nothing, the watch link is reported
// unsupported, and the remote-notification registration fails the way the
// platform reports a failure (the delegate callback logs it).

#include <memory>
#include <string>
#include <vector>

#include "app/Service/QVServiceManager/ServiceEnvironment.h"
#include "app/Shell/LaunchNeighbours.h"

namespace app {

class FirstWindowGate;

class ProcessNeighbours final : public LaunchNeighbours {
public:
    // What the remote-notification registration fails with on a desktop.
    static constexpr const char* kNoRemoteNotificationService = "no remote-notification service on this desktop";
    // The chat library's disconnect when background time ends.
    static constexpr double kBackgroundEndChatTimeout = 15.0;

    // `arguments`: the process's own command line; `environment`: what the
    // service manager is made with (members left empty: the process's own;
    // the alert presenter is added when none is given).
    explicit ProcessNeighbours(std::vector<std::string> arguments, ServiceEnvironment environment = {});
    ~ProcessNeighbours() override;

    void migrateStandardDefaults() override;
    void subscribeSystemMetrics() override {}
    void startRuntimeClock() override;
    std::optional<std::string> deviceIdentifierHash() override;
    void storeDeviceIdentifierHash(const std::optional<std::string>& hash) override;
    void updateConfiguration() override;
    void deleteAllUserDataIfRequested() override;
    void setSpeakerRouteName() override;
    void initializeFirstLaunchFlag() override;
    void registerIncludesCallsInRecentsDefault() override;
    void applyLogSettingsToSIP() override;
    void createServiceManagerAndConfigureLogger() override;
    void beginAppStartBackgroundTask() override;
    void startCrashReporting() override;
    void trackEvent(const std::string& rawName) override;
    void applyThemeBindings() override;
    platform::AppState applicationState() override;
    std::string bundleName() override;
    std::string bundleVersion() override;
    std::string bundleBuild() override;
    bool watchSupported() override { return false; }
    void startWatchConnection() override {}
    // Posted once the main window, which observes it, is up: the scene
    // activation the start queues after the launch.
    void postShortcutItem(const std::string& type) override;
    void storeStartupDate() override;
    void registerForRemoteNotifications() override;
    void fetchServerVersion(std::function<void(std::optional<std::string>)> completion) override;
    void postNotification(const std::string& name) override;
    void registerBackgroundRefreshTask() override;
    void installBackgroundTimeEndingHook() override;
    void loadDesktopPlugin() override;
    void observeLoggedIn(std::function<void(bool)> onLoggedIn) override;
    void closeCallAndSettingsScenes() override;
    void logInfo(const std::string& text) override;
    void logWarning(const std::string& text) override;
    void logError(const std::string& text) override;

    void applySIPSettings(const std::string& appName, const std::string& appIdentifier) override;
    void createCallControl() override;
    void initiateSIPInstances() override;
    void configureOpus(std::function<void(bool)> completion) override;
    void wrapDeregistrationRule() override;
    void installMediaErrorHook() override;
    void enableReinviteAndCallKitMode() override;
    void setAccountTimeout(double seconds) override;
    // The network information manager's hooks (no access-technology or
    // cellular notion on a Linux desktop: they change nothing there).
    void accessTechnologyDidChange() override;

    void loadSharedConfig() override;
    bool sipAreaNotLoggedIn() override;
    void markSIPAreaInProgress() override;
    void registerSIPAccount(RegisterAccountReason reason) override;
    void storeLastLocalNotificationNow() override;
    bool hasValidCredentialsAndRestManager() override;
    void reloadCodecList() override;
    // Each listed call goes to the call control's event receiver as an update.
    void relistSIPCalls() override;
    std::string xmppAreaState() override;
    void markXMPPAreaInProgress() override;
    void updateChatTarget(bool connected) override;
    bool chatTargetDisconnected() override;
    void checkIfCellularDataRestricted() override;
    void updateBadgeCountThrottled() override;
    void endDefaultBackgroundTask() override;
    void beginDefaultBackgroundTask() override;
    void scheduleAppRefreshTask() override;
    void shutdownIM() override;
    void closeChatRepository() override;
    void stopCrashReporting() override;
    void unsubscribeSystemMetrics() override {}
    void deregisterAndShutDownSIP(double limitSeconds) override;

    void background(std::function<void()> work) override;
    void backgroundAfter(double seconds, std::function<void()> work) override;
    void mainAfter(double seconds, std::function<void()> work) override;
    void afterFirstWindow(std::function<void()> work) override;

private:
    // Made with the first work it holds, or for the service object's hook.
    std::shared_ptr<FirstWindowGate> firstWindowGate();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace app
