/*
 * Stands in for everything the launch code calls outside itself, so a test can run a launch on one
 * thread and compare the result. Calls that act append a string to one shared list, which gives a
 * single order across app, SIP and chat work. Calls that ask return a field the test may set
 * beforehand, or a fixed answer, and leave no trace in that list. Deferred work lands in separate
 * lists, and it moves only when the test calls runBackground, runDelayed or showFirstWindow. No
 * list has a lock, so the calls must not overlap on different threads.
 */
#pragma once
// The application delegate's neighbours as a recorder: every step appends
// its name; work for the queues is kept until the test runs it, so the
// order within each queue and the delays can be checked.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Service/QVServiceManager/RegisterAccountReason.h"
#include "app/Shell/LaunchNeighbours.h"

namespace apptest {

// The defaults describe an active app with credentials, a hash, and no server version. A test
// changes the fields before the calls that read them.
struct RecordingNeighbours final : app::LaunchNeighbours {
    struct Delayed {
        // The delay as passed in, counted from no clock: it is compared with the limit given to
        // runDelayed and is never reduced.
        double seconds;
        // True for mainAfter, false for backgroundAfter. Running the work ignores it, so it only
        // lets a test check which queue was asked for.
        bool main;
        std::function<void()> work;
    };
    std::vector<std::string> steps;
    std::vector<std::function<void()>> backgroundWork;
    std::vector<std::function<void()>> firstWindowWork;  // held until showFirstWindow()
    std::vector<Delayed> delayed;
    std::vector<std::string> infoLines, warningLines, errorLines;
    std::optional<std::string> hash = std::string(64, 'a');
    std::optional<std::string> serverVersion;
    std::string name = "Calvoria", version = "1.2", build = "7";
    platform::AppState state = platform::AppState::active;
    std::string xmppState = "ok";
    bool chatDisconnected = false;
    bool credentials = true;
    std::function<void(bool)> loggedInObserver;
    std::string sipAppName, sipAppIdentifier;
    double accountTimeout = 0;
    // One reason for each "registerSIPAccount" step, in the same order, since the step string
    // doesn't carry the reason.
    std::vector<app::RegisterAccountReason> registrations;

    void step(const std::string& s) { steps.push_back(s); }
    // Runs the queued background work (and what it queues) in order.
    void runBackground() {
        while (!backgroundWork.empty()) {
            auto work = std::move(backgroundWork.front());
            // The entry leaves the list before its work runs, because that work may append to the
            // same list and reallocate it. What it appends goes to the end and runs in this same
            // call, so work that always queues itself again would keep the loop going forever.
            backgroundWork.erase(backgroundWork.begin());
            work();
        }
    }
    // Runs the delayed work due within `seconds`, earliest first.
    void runDelayed(double seconds) {
        // Each pass runs one entry and then searches afresh, since that entry may have added
        // others. With delays 5, 2 and 2 and a limit of 4, the two entries of 2 run in the order
        // queued and the 5 stays, still at 5. An entry added during the run counts by its own
        // delay alone: a 3 queued by a 2 runs too, though together they make 5.
        for (bool ran = true; ran;) {
            ran = false;
            // The list's size means that nothing due has been found; an empty list gives 0 and
            // ends the loop.
            std::size_t best = delayed.size();
            for (std::size_t i = 0; i < delayed.size(); ++i)
                if (delayed[i].seconds <= seconds && (best == delayed.size() || delayed[i].seconds < delayed[best].seconds))
                    best = i;
            if (best < delayed.size()) {
                auto work = std::move(delayed[best].work);
                delayed.erase(delayed.begin() + static_cast<long>(best));
                work();
                // Background work is drained after each delayed entry, so its steps come before
                // those of the next one. When nothing is due, this isn't reached and queued
                // background work stays put.
                runBackground();
                ran = true;
            }
        }
    }

    void migrateStandardDefaults() override { step("migrateStandardDefaults"); }
    void subscribeSystemMetrics() override { step("subscribeSystemMetrics"); }
    void startRuntimeClock() override { step("startRuntimeClock"); }
    std::optional<std::string> deviceIdentifierHash() override { return hash; }
    // The value is dropped, so deviceIdentifierHash keeps answering what the test set.
    void storeDeviceIdentifierHash(const std::optional<std::string>&) override { step("storeDeviceIdentifierHash"); }
    void updateConfiguration() override { step("updateConfiguration"); }
    void deleteAllUserDataIfRequested() override { step("deleteAllUserDataIfRequested"); }
    void setSpeakerRouteName() override { step("setSpeakerRouteName"); }
    void initializeFirstLaunchFlag() override { step("initializeFirstLaunchFlag"); }
    void registerIncludesCallsInRecentsDefault() override { step("registerIncludesCallsInRecentsDefault"); }
    void applyLogSettingsToSIP() override { step("applyLogSettingsToSIP"); }
    void createServiceManagerAndConfigureLogger() override { step("createServiceManagerAndConfigureLogger"); }
    void beginAppStartBackgroundTask() override { step("beginAppStartBackgroundTask"); }
    void startCrashReporting() override { step("startCrashReporting"); }
    void trackEvent(const std::string& raw) override { step("trackEvent:" + raw); }
    void applyThemeBindings() override { step("applyThemeBindings"); }
    platform::AppState applicationState() override { return state; }
    std::string bundleName() override { return name; }
    std::string bundleVersion() override { return version; }
    std::string bundleBuild() override { return build; }
    bool watchSupported() override { return false; }
    void startWatchConnection() override { step("startWatchConnection"); }
    void postShortcutItem(const std::string& type) override { step("postShortcutItem:" + type); }
    void storeStartupDate() override { step("storeStartupDate"); }
    void registerForRemoteNotifications() override { step("registerForRemoteNotifications"); }
    void fetchServerVersion(std::function<void(std::optional<std::string>)> completion) override {
        step("fetchServerVersion");
        // Called before returning, so steps the completion takes directly follow
        // "fetchServerVersion" at once.
        completion(serverVersion);
    }
    void postNotification(const std::string& n) override { step("post:" + n); }
    void registerBackgroundRefreshTask() override { step("registerBackgroundRefreshTask"); }
    void installBackgroundTimeEndingHook() override { step("installBackgroundTimeEndingHook"); }
    void loadDesktopPlugin() override { step("loadDesktopPlugin"); }
    void observeLoggedIn(std::function<void(bool)> observer) override {
        step("observeLoggedIn");
        // Kept without being called; the test reports a login or logout by calling it. A second
        // registration replaces the first.
        loggedInObserver = std::move(observer);
    }
    void closeCallAndSettingsScenes() override { step("closeCallAndSettingsScenes"); }
    void logInfo(const std::string& t) override { infoLines.push_back(t); }
    void logWarning(const std::string& t) override { warningLines.push_back(t); }
    void logError(const std::string& t) override { errorLines.push_back(t); }

    void applySIPSettings(const std::string& n, const std::string& id) override {
        step("sip:applySIPSettings");
        sipAppName = n;
        sipAppIdentifier = id;
    }
    void createCallControl() override { step("sip:createCallControl"); }
    void initiateSIPInstances() override { step("sip:initiateSIPInstances"); }
    void configureOpus(std::function<void(bool)> completion) override {
        step("sip:configureOpus");
        completion(true);
    }
    void wrapDeregistrationRule() override { step("sip:wrapDeregistrationRule"); }
    void installMediaErrorHook() override { step("sip:installMediaErrorHook"); }
    void enableReinviteAndCallKitMode() override { step("sip:enableReinviteAndCallKitMode"); }
    void setAccountTimeout(double s) override {
        step("sip:setAccountTimeout");
        accountTimeout = s;
    }
    void accessTechnologyDidChange() override { step("sip:accessTechnologyDidChange"); }

    void loadSharedConfig() override { step("loadSharedConfig"); }
    bool sipAreaNotLoggedIn() override { return false; }
    void markSIPAreaInProgress() override { step("markSIPAreaInProgress"); }
    void registerSIPAccount(app::RegisterAccountReason reason) override {
        step("registerSIPAccount");
        registrations.push_back(reason);
    }
    void storeLastLocalNotificationNow() override { step("storeLastLocalNotificationNow"); }
    bool hasValidCredentialsAndRestManager() override { return credentials; }
    void reloadCodecList() override { step("reloadCodecList"); }
    void relistSIPCalls() override { step("relistSIPCalls"); }
    std::string xmppAreaState() override { return xmppState; }
    void markXMPPAreaInProgress() override {
        step("markXMPPAreaInProgress");
        // Later reads of xmppAreaState see the change, as they would not if only the step were
        // recorded.
        xmppState = "inProgress";
    }
    void updateChatTarget(bool connected) override {
        step(connected ? "chatTarget:connected" : "chatTarget:disconnected");
        chatDisconnected = !connected;
    }
    bool chatTargetDisconnected() override { return chatDisconnected; }
    void checkIfCellularDataRestricted() override { step("checkIfCellularDataRestricted"); }
    void updateBadgeCountThrottled() override { step("updateBadgeCountThrottled"); }
    void endDefaultBackgroundTask() override { step("endDefaultBackgroundTask"); }
    void beginDefaultBackgroundTask() override { step("beginDefaultBackgroundTask"); }
    void scheduleAppRefreshTask() override { step("scheduleAppRefreshTask"); }
    void shutdownIM() override { step("shutdownIM"); }
    void closeChatRepository() override { step("closeChatRepository"); }
    void stopCrashReporting() override { step("stopCrashReporting"); }
    void unsubscribeSystemMetrics() override { step("unsubscribeSystemMetrics"); }
    void deregisterAndShutDownSIP(double) override { step("deregisterAndShutDownSIP"); }

    void background(std::function<void()> work) override { backgroundWork.push_back(std::move(work)); }
    void backgroundAfter(double s, std::function<void()> work) override { delayed.push_back({s, false, std::move(work)}); }
    void mainAfter(double s, std::function<void()> work) override { delayed.push_back({s, true, std::move(work)}); }
    // Adds no step itself; the work's own steps appear once the window is shown.
    void afterFirstWindow(std::function<void()> work) override { firstWindowWork.push_back(std::move(work)); }
    // The first window is on screen: what waited for it runs, in order.
    void showFirstWindow() {
        // Taken out first, so work that calls afterFirstWindow again waits for the next
        // showFirstWindow instead of growing the list being walked.
        auto held = std::move(firstWindowWork);
        firstWindowWork.clear();
        for (auto& work : held) work();
    }
};

}  // namespace apptest
