#pragma once
// Everything the service object takes from outside: stores, settings,
// logger, queues and the services of later parts. The program installs one
// environment before the first use of the shared instance; tests build
// their own service objects from environments of fakes. Every member left
// empty is taken from the process (see each member).

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/ChatLibLogBridge.h"
#include "QVLogging/VerbosityLevel.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Service/ServiceLinks.h"

namespace framework {
class ContactMappingService;
class QVCacheManager;
class QZKeychain;
class SharedDefaults;
}  // namespace framework

namespace platform {
class DefaultsSuite;
class KeychainStore;
class NotificationCenter;
}  // namespace platform

namespace qvlogging {
class Logger;
}

namespace framework {
class DNDPushManager;
}

namespace app {
class AppErrorStateStore;
class SIPRegistrationLink;
}

namespace framework {
class SetupDataLoadingResult;
}

namespace app {

class BadgeSink;
class VelistoMessageHandler;
class QVRUserNotificationManager;
class TimelineChatLink;

struct ServiceEnvironment {
    // Keychain items; none: QZKeychain::shared().
    std::shared_ptr<framework::QZKeychain> keychain;
    // The application's own preferences ("serverType"); none: the standard suite.
    std::shared_ptr<platform::DefaultsSuite> standardDefaults;
    // The shared settings table; none: SharedDefaults::shared().
    std::shared_ptr<framework::SharedDefaults> sharedDefaults;
    // The application logger; none: the process logger.
    std::shared_ptr<qvlogging::Logger> logger;
    // Options of every REST manager made (transport, clocks).
    velisto::RestControllerManager::Options restOptions;
    // How long the server validation waits for the version answer (timed
    // on the main queue's clock).
    std::chrono::milliseconds validationTimeout{60000};
    // Runs work on a background queue; none: the global queue.
    std::function<void(std::function<void()>)> background;
    // Holds start-up work until the program's first window is on screen
    // (callable from any thread); none: the work runs at once.
    std::function<void(std::function<void()>)> afterFirstWindow;
    // Where the "didBecomeActive" notification is posted; none: the default centre.
    platform::NotificationCenter* notificationCenter = nullptr;
    // Later services; none: their calls are skipped.
    std::shared_ptr<ChatServiceLink> chatService;
    std::shared_ptr<LogSendHelperLink> logSendHelper;
    std::shared_ptr<PasswordPageLink> passwordPage;
    // Starts the network path monitoring; none: setup() of the service
    // object's networkInfoManager, with a 5 s re-check of a lost path.
    std::function<void()> startNetworkMonitoring;
    // Waits for the SIP runtime to be ready, then runs the completion; none:
    // the SIP runtime manager's wait.
    std::function<void(std::function<void()>)> whenSIPRuntimeReady;
    // Hands the SIP stack a numeric log level; none: the SIP log manager.
    std::function<void(std::int32_t)> setSIPStackLogLevel;
    // The application logger's level from the verbosity; none: the log configuration.
    std::function<void(qvlogging::VerbosityLevel)> resetLoggerLogLevel;
    // The chat library's level and sink; empty: left as they are.
    qvlogging::ChatLibLogControl dazererLogControl;
    // Refresh of all user data (force, completion); none: the service
    // object's own refresh.
    std::function<void(bool, std::function<void()>)> refreshAllUserData;
    // Where the key of the secrets' fingerprint lines is kept (an item in
    // `fingerprintKeyGroup`); none: a key for this process only.
    std::shared_ptr<platform::KeychainStore> fingerprintKeyStore;
    std::string fingerprintKeyGroup;
    // Run as the desktop build (its own SIP account item); false: handheld.
    bool desktopBuild = true;
    // The log folder's files; none: the log configuration's listing.
    std::function<std::vector<std::filesystem::path>()> logFiles;

    // --- SIP registration and provisioning ---------------------------------
    // The SIP layer's managers; none: the layer's shared ones.
    std::shared_ptr<SIPRegistrationLink> sipLink;
    // Where area states are recorded; none: AppErrorStateStore::shared().
    AppErrorStateStore* errorStateStore = nullptr;
    // The application's state; none: the life-cycle bus.
    std::function<platform::AppState()> applicationState;
    // The chat service's connection control; none: chat calls are skipped.
    std::shared_ptr<MessengerLink> messenger;
    // The queued alert presenter; none: alerts are logged only.
    std::shared_ptr<AlertPresenterLink> alertPresenter;
    // The microphone permission; none: granted (no permission model here).
    std::shared_ptr<RecordPermissionLink> recordPermission;
    // The name of this device for the PBX's device list; none: the
    // platform's device identification.
    std::function<std::string()> deviceName;
    // The program's display name ("(Calvoria)" after a taken device name).
    std::string bundleName = "Calvoria";
    // Suffix letters chosen automatically, in order; none: the edition's.
    std::optional<std::string> automaticlyChoosableAccounts;
    // User names starting with one of these get the "using account" line.
    std::vector<std::string> testAccountPrefixes{"qvtest", "test"};
    // Sends the VoIP push token for a provisioned device; none: a push
    // manager over the given REST manager.
    std::shared_ptr<framework::DNDPushManager> dndPushManager;
    // The disk cache of the lists; none: QVCacheManager::shared().
    std::shared_ptr<framework::QVCacheManager> cacheManager;
    // The wall clock of the list loaders; none: the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
    // The chat repository's conversations for the timelines; none: no conversations.
    std::shared_ptr<TimelineChatLink> timelineChat;
    // Where the application badge and quick actions go; none: only stored.
    std::shared_ptr<BadgeSink> badgeSink;
    // The contact index the lists are handed to; none: ContactMappingService::shared().
    framework::ContactMappingService* contactIndex = nullptr;
    // Posts the local notifications of missed calls; none: nothing posted.
    std::shared_ptr<QVRUserNotificationManager> userNotificationManager;

    // --- chat start-up ------------------------------------------------------
    // The chat service the start-up starts; none: VelistoMessageHandler::shared().
    std::shared_ptr<VelistoMessageHandler> chat;
    // The chat start data; none: the keychain's (a database key is made
    // when there is none).
    std::function<framework::SetupDataLoadingResult()> chatStartData;
    // How long a chat database write waits for the lock another process
    // holds; none: the chat engine's 30 s.
    std::optional<std::chrono::milliseconds> chatDatabaseLockWaitLimit;
    // The own-presence check around a chat start (true: publish online
    // when the own state is unknown; false: log it); none: skipped.
    std::function<void(bool)> updateOwnPEPStateIfNeeded;
    // How long after a chat start with a new identity the own presence is
    // brought up to date; none: the chat service's 10 s.
    std::optional<std::chrono::milliseconds> ownPresenceRefreshDelay;
    // Creates the presence publishers once the chat repository opened; none: skipped.
    std::function<void()> presenceDatabaseAvailable;
};

}  // namespace app
