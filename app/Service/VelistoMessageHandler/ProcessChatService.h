#pragma once
// The running program's chat service, reached from the application shell
// without the chat layer's headers: its installation at launch and the
// life-cycle steps the shell takes on it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "platform/HttpClient.h"
#include "platform/UserNotificationCenter.h"

namespace dazererkit {
class MessageHandler;
}

namespace app {

class AlertPresenterLink;
class ChatServiceLink;
class MessengerLink;
class MessageHandler;
class QVRUserNotificationManager;
class TimelineChatLink;
struct ProcessChatParts;

struct ProcessChatService {
    std::shared_ptr<ChatServiceLink> chatService;
    std::shared_ptr<MessengerLink> messenger;
    // The own presence check around a chat start (true: publish).
    std::function<void(bool)> updateOwnPEPStateIfNeeded;
    // The chat service's repository as the timelines read it.
    std::shared_ptr<TimelineChatLink> timelineChat;
    // The own phone state into the chat presence, over the chat engine.
    std::shared_ptr<MessageHandler> phoneStatus;
    // The engine and the repository the shared chat service is made with.
    std::shared_ptr<ProcessChatParts> parts;
};

// Installs the chat service's environment (wired to the process's service
// object) before its first use; the links reach the shared chat service
// when first called.
ProcessChatService installProcessChatService(std::function<std::optional<std::string>()> hardwareIdentifier,
                                             std::optional<std::chrono::milliseconds> ownPresenceRefreshDelay);
// The chat engine the service was made with (none without parts).
std::shared_ptr<dazererkit::MessageHandler> chatEngineOf(const ProcessChatService& chat);
// What the notification manager shows on screens: the call window, the
// program's alerts and the system's notification settings.
struct ProcessNotificationScreens {
    std::function<void()> openCallScene;
    std::shared_ptr<AlertPresenterLink> alerts;
    std::function<void()> openNotificationSettings;
    // Where set, handed to the centre: what it would open on the main
    // thread waits for the first window; without it that opening runs at
    // once.
    std::function<void(std::function<void()>)> afterFirstWindow;
};
// The desktop asks no permission: a notification server that refuses the
// program's notifications stands for a denied one; without a server
// nothing is known yet and the manager sets up as if allowed (a server
// that comes later then works).
QVRUserNotificationManager::AuthorizationStatus notificationAuthorization(platform::NotificationPermission permission);
// The permission alert of a refusing server, presented under its tag.
void presentNotificationPermissionAlert(AlertPresenterLink& alerts, std::function<void()> openNotificationSettings);
// The process's notification manager, made now with the process's
// environment over the chat service's repository (later calls return it).
// A notification server that refuses the program shows the permission
// alert while the user wants call notifications; a response that comes
// before the main window is kept for it.
std::shared_ptr<QVRUserNotificationManager> installProcessNotificationManager(const ProcessChatService& chat,
                                                                              ProcessNotificationScreens screens);
// Once the service object exists (on the main thread): makes the shared
// chat service and installs its message road over the same engine and
// repository, with the engine's delegate and conversations linked, so
// messages are received and stored, and receipts and commands sent.
// Attachments are fetched and sent by a client that trusts what
// `attachmentTrust` names (by default the system's trust store).
void installProcessChatMessaging(const ProcessChatService& chat,
                                 std::shared_ptr<QVRUserNotificationManager> notifications,
                                 platform::HttpTrustOptions attachmentTrust = {});
// Queues a rescan of the own chat devices; nothing when the chat service
// was never made or is not started.
void rescanOwnChatDevices();
// The wanted connection state of the shared chat service.
void updateProcessChatTarget(bool connected);
bool processChatTargetDisconnected();
// At termination: the engine is logged off (not started again) and the
// repository closed; nothing when the chat service was never made.
void logOffProcessChat();
void closeProcessChatRepository();

}  // namespace app
