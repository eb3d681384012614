// The running program's chat service as the shell installs it: one chat
// engine and one message repository, shared by the chat service, its
// message road, the timelines, the notification manager and call control.
#include "app/Service/VelistoMessageHandler/ProcessChatService.h"

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include "DazErerKit/AppRepositoryConversations.h"
#include "app/Service/BadgeManager.h"
#include "app/Service/ChatEnginePhoneStatus.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/RepositoryTimelineChatLink.h"
#include "app/Service/VelistoMessageHandler/VelistoChatServiceLink.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Service/UserNotification/NotificationPermissionAlert.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/UserNotificationCenter.h"

namespace app {

namespace {

// The engine's own-device limit and presence hints reach the shared chat
// service once it is made.
class ProcessChatEngineDelegate final : public dazererkit::MessageHandlerDelegate {
public:
    void ownDeviceLimitReached() override {
        if (VelistoMessageHandler::sharedExists()) VelistoMessageHandler::shared()->showDeviceManagement();
    }
    void pepStateCouldHaveChanged(const std::string& user) override {
        if (VelistoMessageHandler::sharedExists()) VelistoMessageHandler::shared()->pepStateCouldHaveChanged(user);
    }
};

using ProcessChatConversations =
    dazererkit::AppRepositoryConversations<framework::UserConversationModel, framework::VelistoMessageModel>;

void trackProcessChatEvent(const std::string& name, const std::map<std::string, std::string>& metadata) {
    framework::EventTracker::trackEvent(name, metadata, framework::EventTrackerFlag::no);
}

bool processChatDisabled() { return framework::SharedDefaults::shared().isChatDisabled(); }

// "Don't ask again": both call-notification settings off.
void stopAskingForCallNotifications() {
    auto& defaults = framework::SharedDefaults::shared();
    defaults.enableNotificationsForMissedCalls.setWrappedValue(false);
    defaults.sendCallNotification.setWrappedValue(false);
}

// The timeline of the contact, from the service object's timelines.
std::shared_ptr<PersonalTimeline> processTimelineOf(const std::shared_ptr<framework::Contact>& contact) {
    if (!contact) return nullptr;
    auto manager = QVServiceManager::sharedInstance();
    return manager ? manager->timelines().personalTimeline(contact) : nullptr;
}

// The timeline of `user`'s conversation: the contact's, else the one the
// history lists for the conversation itself. A sender the phone book does
// not know has only the latter, and a click on their message's
// notification must open it all the same.
std::shared_ptr<PersonalTimeline> processTimelineOfConversation(const std::string& user) {
    if (auto timeline = processTimelineOf(framework::ContactMappingService::shared().contactWithIMAdress(user, {})))
        return timeline;
    auto manager = QVServiceManager::sharedInstance();
    const auto listed = manager ? manager->timelines().timelineCache().timelineList() : std::nullopt;
    if (!listed) return nullptr;
    for (const auto& timeline : *listed)
        if (const auto conversation = timeline ? timeline->storedConversation() : nullptr; conversation && conversation->userId() == user)
            return timeline;
    return nullptr;
}

// The presence manager's re-read of a user's presence (it reads through the
// chat service's engine).
void rereadProcessPresence(const std::string& user) {
    PEPStateManager::shared().handlePEPStateCouldHaveChanged(user, {});
}

// A partner's presence can mean that their devices became readable (they
// let the user see their presence, or came online after publishing them):
// a conversation that found none reads the device list again, and one that
// finds some now encrypts by default and keeps that.
void recheckProcessEncryption(const std::weak_ptr<dazererkit::MessageHandler>& weakEngine,
                              const std::weak_ptr<framework::ChatRepository>& weakRepository, const std::string& user) {
    auto engine = weakEngine.lock();
    auto repository = weakRepository.lock();
    if (!engine || !repository || !engine->started()) return;
    auto conversation = repository->conversation(user, true);
    if (!conversation || !*conversation || (*conversation)->hasOmemo()) return;
    engine->checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(
        user, [weakRepository, shown = *conversation, user](bool partnerHasDevices) {
            if (!partnerHasDevices) return;
            // The conversation is shown: it changes on the main thread.
            platform::MainQueue::async([weakRepository, shown, user] {
                auto repository = weakRepository.lock();
                if (!repository) return;
                shown->setHasOmemo(true);
                if (auto stored = repository->store(*shown); !stored)
                    qvlogging::LoggerProvider::shared()->error("Conversation encryption of " + user +
                                                               " not stored: " + stored.error().description);
            });
        });
}

}  // namespace

struct ProcessChatParts {
    std::shared_ptr<dazererkit::MessageHandler> engine;
    std::shared_ptr<framework::ChatRepository> repository;
    // The engine holds both weakly.
    std::shared_ptr<ProcessChatEngineDelegate> delegate = std::make_shared<ProcessChatEngineDelegate>();
    std::shared_ptr<ProcessChatConversations> conversations;
};

ProcessChatService installProcessChatService(std::function<std::optional<std::string>()> hardwareIdentifier,
                                             std::optional<std::chrono::milliseconds> ownPresenceRefreshDelay) {
    auto parts = std::make_shared<ProcessChatParts>();
    parts->engine = dazererkit::MessageHandler::make();
    parts->repository = std::make_shared<framework::ChatRepository>();
    parts->conversations = std::make_shared<ProcessChatConversations>(parts->repository);

    auto environment = VelistoChatServiceLink::processEnvironment();
    environment.hardwareIdentifier = std::move(hardwareIdentifier);
    if (ownPresenceRefreshDelay) environment.ownPresenceRefreshDelay = *ownPresenceRefreshDelay;
    environment.engine = std::make_shared<MessageHandlerChatEngine>(parts->engine);
    environment.repository = parts->repository;
    environment.presenceCouldHaveChanged = [weakEngine = std::weak_ptr<dazererkit::MessageHandler>(parts->engine),
                                            weakRepository = std::weak_ptr<framework::ChatRepository>(parts->repository)](
                                               const std::string& user) {
        rereadProcessPresence(user);
        recheckProcessEncryption(weakEngine, weakRepository, user);
    };
    VelistoMessageHandler::installEnvironment(std::move(environment));

    ProcessChatService service;
    auto link = std::make_shared<VelistoChatServiceLink>();
    service.chatService = link;
    service.messenger = link;
    service.updateOwnPEPStateIfNeeded = [](bool publish) {
        VelistoMessageHandler::shared()->updateOwnPEPStateIfNeeded(publish);
    };
    service.timelineChat = std::make_shared<RepositoryTimelineChatLink>(parts->repository);
    service.phoneStatus = std::make_shared<ChatEnginePhoneStatus>(parts->engine);
    service.parts = std::move(parts);
    return service;
}

std::shared_ptr<dazererkit::MessageHandler> chatEngineOf(const ProcessChatService& chat) {
    return chat.parts ? chat.parts->engine : nullptr;
}

QVRUserNotificationManager::AuthorizationStatus notificationAuthorization(platform::NotificationPermission permission) {
    using Status = QVRUserNotificationManager::AuthorizationStatus;
    switch (permission) {
        case platform::NotificationPermission::refused: return Status::denied;
        case platform::NotificationPermission::granted:
        case platform::NotificationPermission::unavailable: return Status::authorized;
    }
    return Status::unknown;
}

void presentNotificationPermissionAlert(AlertPresenterLink& alerts, std::function<void()> openNotificationSettings) {
    alerts.present(notificationPermissionAlert(std::move(openNotificationSettings), stopAskingForCallNotifications),
                   kNotificationPermissionAlertTag, false);
}

std::shared_ptr<QVRUserNotificationManager> installProcessNotificationManager(const ProcessChatService& chat,
                                                                              ProcessNotificationScreens screens) {
    QVRUserNotificationManager::Environment env;
    // The server's answer, once it came (main thread): until then the check
    // reads authorised, so clicks and replies are taken from the start.
    auto answer = std::make_shared<std::optional<platform::NotificationPermission>>();
    env.authorizationStatus = [answer] {
        return notificationAuthorization(answer->value_or(platform::NotificationPermission::unavailable));
    };
    env.callNotificationsWanted = [] {
        auto& defaults = framework::SharedDefaults::shared();
        return defaults.enableNotificationsForMissedCalls.wrappedValue() || defaults.sendCallNotification.wrappedValue();
    };
    env.stopAskingForCallNotifications = stopAskingForCallNotifications;
    env.showAlertAuthorizationDenied = [alerts = screens.alerts, open = screens.openNotificationSettings] {
        if (alerts) presentNotificationPermissionAlert(*alerts, open);
    };
    env.contactForIMAddress = [](const std::string& address) -> std::shared_ptr<framework::Contact> {
        return framework::ContactMappingService::shared().contactWithIMAdress(address, {});
    };
    std::shared_ptr<framework::ChatRepository> repository = chat.parts ? chat.parts->repository : nullptr;
    env.contactNameForIMAddress = [](const std::string& address) -> std::optional<std::string> {
        auto contact = framework::ContactMappingService::shared().contactWithIMAdress(address, {});
        if (!contact) return std::nullopt;
        return contact->displayName();
    };
    env.updateBadgeCount = [] {
        if (auto manager = QVServiceManager::sharedInstance()) manager->badgeManager().requestBadgeUpdate();
    };
    env.trackEvent = trackProcessChatEvent;
    env.openCallScene = std::move(screens.openCallScene);
    env.isChatDisabled = processChatDisabled;
    env.repository = [repository] { return repository; };
    env.timelineForNumber = [](const std::string& number, QVRUserNotificationManager::TimelineCompletion done) {
        done(processTimelineOf(framework::ContactMappingService::shared().contact(number, {})));
    };
    env.timelineForConversation = processTimelineOfConversation;
    env.ownChatUser = []() -> std::string {
        return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared()->engine().ownUser() : "";
    };
    env.sender.repository = env.repository;
    env.sender.isChatDisabled = processChatDisabled;
    env.sender.sendMessage = [](const std::string& text, const std::string& to, bool secure,
                                InAppMessageSender::Completion done) {
        VelistoMessageHandler::shared()->sendMessage(text, to, secure, std::nullopt, std::move(done));
    };
    env.applicationActive = [] { return platform::AppLifecycle::shared().current() == platform::AppState::active; };
    auto manager = QVRUserNotificationManager::shared(std::move(env));
    // A click that comes while the program starts is the main window's.
    manager->holdResponsesUntilMainScene();
    // Where no bus is running, the centre would open it on this thread
    // (gio's load and a launch, or a failure) before the first window,
    // which needs none of it: the centre leaves that opening for after the
    // window; with nothing running, no click can come meanwhile. A running
    // bus is opened on a pool thread at once, so that a click an earlier
    // run left finds the subscription from the start.
    auto& centre = platform::UserNotificationCenter::current();
    if (screens.afterFirstWindow) centre.deferOpeningsOnTheCaller(std::move(screens.afterFirstWindow));
    // The desktop's notification centre forgets its categories and its
    // delegate with the process, where a handheld's system keeps what the
    // first run's permission page registered. Linux asks no permission, so
    // the check registers them again at once, without a prompt: replies and
    // clicks of a later start reach the manager too.
    manager->checkAuthorizationAndRegisterNotifications({});
    // The server is asked off the main thread: on a desktop whose bus first
    // starts it, waiting here would hold the first window. A refusal runs
    // the check again, which tells the user.
    std::weak_ptr<QVRUserNotificationManager> weak = manager;
    centre.requestPermission([weak, answer](platform::NotificationPermission permission) {
        platform::MainQueue::async([weak, answer, permission] {
            *answer = permission;
            auto notifications = weak.lock();
            if (notifications && permission == platform::NotificationPermission::refused)
                notifications->checkAuthorizationAndRegisterNotifications({});
        });
    });
    return manager;
}

void installProcessChatMessaging(const ProcessChatService& chat,
                                 std::shared_ptr<QVRUserNotificationManager> notifications,
                                 platform::HttpTrustOptions attachmentTrust) {
    if (!chat.parts) return;
    const auto& parts = *chat.parts;
    auto service = VelistoMessageHandler::shared();
    parts.engine->update(parts.delegate);
    parts.engine->setConversations(parts.conversations);

    VelistoMessagingEnvironment env;
    env.engine = std::make_shared<MessageHandlerMessagingEngine>(parts.engine);
    env.appRepository = parts.repository;
    env.attachments = Attatchments::standardConfiguration(nullptr, std::move(attachmentTrust));
    env.notifications = std::move(notifications);
    env.trackEvent = trackProcessChatEvent;
    env.regenerateTimelinesFromCache = [] {
        if (auto manager = QVServiceManager::sharedInstance()) manager->timelines().regenerateTimelinesFromCache(true);
    };
    env.syncServerSettings = [] {
        auto manager = QVServiceManager::sharedInstance();
        if (auto settings = manager ? manager->settingsManager() : nullptr) settings->syncSettings([] {});
    };
    env.handlePEPStateCouldHaveChanged = rereadProcessPresence;
    service->installMessaging(std::move(env));
}

void rescanOwnChatDevices() {
    if (!VelistoMessageHandler::sharedExists()) return;
    auto& engine = VelistoMessageHandler::shared()->engine();
    const auto user = engine.ownUser();
    if (user.empty()) return;
    engine.rescanUserDevices(user);
}

}  // namespace app
