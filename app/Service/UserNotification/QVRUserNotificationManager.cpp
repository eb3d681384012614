/*
 * Keeps the process's one manager, posts notifications for missed calls and chat messages, and
 * finds them again for removal. What a posted content stores in userInfo is the link between the
 * two halves: a message's id goes in as "mid", and the payload accessors at the end read it back
 * from the delivered list. Outside services are reached through env_, where an empty function
 * means a default or a skipped step. Delayed work and the centre's delegate hold the manager
 * weakly, so it has to be owned by a shared_ptr.
 */
#include "app/Service/UserNotification/QVRUserNotificationManager.h"

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include <ctime>
#include <utility>
#include <mutex>

#include "DazErerKit/UserConversationModel.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/Models/CallItem.h"
#include "app/Models/PersonalTimeline.h"
#include "framework/Contacts/Contact.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "framework/L10n/L10n.h"
#include "framework/Notifications/NotificationCategoryIdentifier.h"
#include "framework/Push/XMPPPayloadDecoder.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

using Presentation = platform::UserNotificationPresentation;

// Short time, with a short date unless the call was today.
std::string notificationDateText(std::chrono::system_clock::time_point when, std::chrono::system_clock::time_point now) {
    // Uses localtime_r because any thread may post and plain localtime shares one buffer. A call
    // at 14:05 today gives "14:05"; the same call seen tomorrow gives day, month and two-digit
    // year, then "14:05". The year is compared as well, since tm_yday repeats every year.
    const std::time_t whenT = std::chrono::system_clock::to_time_t(when);
    const std::time_t nowT = std::chrono::system_clock::to_time_t(now);
    std::tm w{}, n{};
    localtime_r(&whenT, &w);
    localtime_r(&nowT, &n);
    const bool today = w.tm_year == n.tm_year && w.tm_yday == n.tm_yday;
    // The longer form takes 15 characters and a terminator, well within 64. A longer format must
    // still fit, because strftime leaves the buffer's contents unspecified when it does not.
    char text[64];
    std::strftime(text, sizeof text, today ? "%H:%M" : "%d.%m.%y, %H:%M", &w);
    return text;
}

std::string notificationUpper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char. It works byte by byte, which is enough for the hexadecimal text of a UUID.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Tells a missing key (nullopt) from a key whose value is empty.
std::optional<std::string> notificationInfo(const platform::UserNotificationContent& content, const char* key) {
    const auto it = content.userInfo.find(key);
    if (it == content.userInfo.end()) return std::nullopt;
    return it->second;
}

constexpr const char* kNoCommunicationNotifications = "communication notifications are not available on this desktop";

}  // namespace

namespace {
struct SharedUserNotificationManagerSlot {
    // Guards the pointer only; the manager protects its own state with its own mutex.
    std::mutex mutex;
    std::shared_ptr<QVRUserNotificationManager> manager;
};
SharedUserNotificationManagerSlot& sharedUserNotificationManagerSlot() {
    // A static object would be destroyed at exit while other threads or static destructors might
    // still ask for the manager; a leaked one stays valid.
    static auto* slot = new SharedUserNotificationManagerSlot;  // kept for the life of the process
    return *slot;
}
}  // namespace

std::shared_ptr<QVRUserNotificationManager> QVRUserNotificationManager::shared(Environment environment) {
    auto& slot = sharedUserNotificationManagerSlot();
    std::lock_guard lock(slot.mutex);
    // Creation happens under the lock, so two threads asking first cannot make two managers. The
    // mutex is not recursive: nothing run by the constructor may call shared() or existing().
    if (!slot.manager) slot.manager = std::make_shared<QVRUserNotificationManager>(std::move(environment));
    return slot.manager;
}

std::shared_ptr<QVRUserNotificationManager> QVRUserNotificationManager::existing() {
    auto& slot = sharedUserNotificationManagerSlot();
    std::lock_guard lock(slot.mutex);
    // Hands out a shared copy, so a caller's manager stays alive even if setShared replaces it
    // meanwhile.
    return slot.manager;
}

void QVRUserNotificationManager::setShared(std::shared_ptr<QVRUserNotificationManager> manager) {
    auto& slot = sharedUserNotificationManagerSlot();
    std::shared_ptr<QVRUserNotificationManager> previous;
    {
        std::lock_guard lock(slot.mutex);
        previous = std::exchange(slot.manager, std::move(manager));
    }
    // The one replaced goes outside the lock: its environment's parts may
    // ask for the process's manager as they go.
}

// If this overload is the first call, the process's manager is fixed with an empty environment.
// Start-up code with an environment of its own must therefore call the other overload or setShared
// before anything gets here.
std::shared_ptr<QVRUserNotificationManager> QVRUserNotificationManager::shared() { return shared(Environment{}); }

QVRUserNotificationManager::QVRUserNotificationManager() : QVRUserNotificationManager(Environment{}) {}

QVRUserNotificationManager::QVRUserNotificationManager(Environment environment)
    : env_(std::move(environment)), messagerSender_(env_.sender) {}

platform::UserNotificationCenter& QVRUserNotificationManager::center() const {
    // Looked up on each use. A centre given in the environment is a raw pointer the manager does
    // not own, so it must outlive the manager.
    return env_.center ? *env_.center : platform::UserNotificationCenter::current();
}

qvlogging::Logger& QVRUserNotificationManager::log() const {
    return env_.logger ? *env_.logger : *qvlogging::LoggerProvider::shared();
}

void QVRUserNotificationManager::track(const std::string& name, const std::map<std::string, std::string>& metadata) {
    if (env_.trackEvent) env_.trackEvent(name, metadata);
}

void QVRUserNotificationManager::setNavigationCoordinator(std::function<void(std::shared_ptr<PersonalTimeline>)> showDetail) {
    // Written under mutex_ because finishNotificationHandling reads it on the main queue. The last
    // coordinator set wins.
    std::lock_guard lock(mutex_);
    navigationCoordinator_ = std::move(showDetail);
}

void QVRUserNotificationManager::setActivityIndicatorPresenter(ActivityIndicatorPresenter presenter) {
    std::lock_guard lock(mutex_);
    indicatorPresenter_ = std::move(presenter);
}

// ---- permission and categories ----

void QVRUserNotificationManager::checkAuthorizationAndRegisterNotifications(std::function<void()> completion) {
    // Calling an empty std::function throws, so it is replaced once here and the branches below
    // can call it unchecked.
    if (!completion) completion = [] {};
    const auto status = env_.authorizationStatus ? env_.authorizationStatus() : AuthorizationStatus::authorized;
    switch (status) {
        case AuthorizationStatus::notDetermined:
            // The completion is handed to the request and runs when that answers. This branch sets
            // no delegate and registers no categories; that is done by a call which finds the
            // status authorized or ephemeral.
            if (env_.requestAuthorization) env_.requestAuthorization(completion);
            else completion();
            return;
        case AuthorizationStatus::denied:
            // The alert appears only if the user still wants call notifications. The function is
            // copied, so the queued step does not need the manager, and the completion does not
            // wait for the alert.
            if (env_.callNotificationsWanted && env_.callNotificationsWanted()) {
                auto show = env_.showAlertAuthorizationDenied;
                platform::MainQueue::async([show] {
                    if (show) show();
                });
            }
            completion();
            return;
        case AuthorizationStatus::provisional:
            log().info("Notification Setting is Provisional");
            completion();
            return;
        case AuthorizationStatus::authorized:
        case AuthorizationStatus::ephemeral:
            // Given an empty completion because the caller's own runs at the end of this branch;
            // passing it here too could run it twice.
            if (env_.requestAuthorization) env_.requestAuthorization([] {});
            // The centre gets only a weak pointer. It is empty unless a shared_ptr owns the
            // manager, and then no response would arrive.
            center().setDelegate(weak_from_this());
            center().setPresentsInForeground(env_.applicationActive);
            registerNotificationCategories();
            completion();
            return;
        case AuthorizationStatus::unknown: break;
    }
    log().error("Unknown Notification Setting " + std::to_string(static_cast<int>(status)));
    completion();
}

void QVRUserNotificationManager::registerNotificationCategories() {
    using framework::L10n;
    using Ids = framework::NotificationCategoryIdentifier;
    // The summaries keep two placeholders for whoever fills them.
    const std::string messages = L10n::placeholderMessagesCounted("%@", "%@");
    // The centre sends this identifier back as the response's actionIdentifier, and handleAction
    // compares it with the same constant.
    platform::UserNotificationAction reply{NotificationActionIdentifier::sendMessage, L10n::answerToMesssageShort(), true,
                                           false, L10n::titleSendMessage(), L10n::titleEnterMessage()};
    // Only userChat offers a reply; userChatWithOutResponse shares its summary but has no button.
    // The same ids are put on posted contents and tested in handleNotification, so a change to one
    // has to be made in all three places.
    center().setNotificationCategories({
        {std::string(Ids::missedCall), {}, L10n::incomingCallsFromIOSNotificationFormat("%@", "%@")},
        {std::string(Ids::userChat), {reply}, messages},
        {std::string(Ids::userChatWithOutResponse), {}, messages},
        {std::string(Ids::acceptableCall),
         {{NotificationActionIdentifier::accept, L10n::acceptCall(), false, false},
          {NotificationActionIdentifier::decline, L10n::endCall(), false, true}}},
    });
}

// ---- posting and removing ----

void QVRUserNotificationManager::generateMissedCallNotification(const std::shared_ptr<CallItem>& call) {
    if (!call) return;
    const std::string name = call->makeContact()->displayName();
    const std::string body =
        framework::L10n::incomingCallFromDate(name, notificationDateText(call->callDate, std::chrono::system_clock::now()));
    platform::UserNotificationContent content;
    content.body = body;
    // Missed calls from the same display name share a thread and so group together.
    content.threadIdentifier = "call_" + name;
    // handleNotification reads "callernum" after a tap to find the caller's timeline, so the key
    // must stay the same there.
    content.userInfo = {{"displayname", name}, {"callernum", call->displayNumber}};
    content.sound = env_.missedCallSound ? env_.missedCallSound() : std::nullopt;
    content.categoryIdentifier = std::string(framework::NotificationCategoryIdentifier::missedCall);
    // A fresh identifier for each call, so a second missed call from one number is added beside
    // the first instead of replacing it. The content carries no message id, so removeNotification
    // passes over it.
    center().add(dazererkit::UUID::timeBased().uuidString(), content);
    log().info("present Notification with body " + body);
}

void QVRUserNotificationManager::sendStoreFullNotification() {
    platform::UserNotificationContent content;
    content.title = framework::L10n::chatStoreFullTitle();
    content.body = framework::L10n::chatStoreFullBody();
    content.threadIdentifier = kStoreFullNotification;
    // The content has no category and no userInfo, so a tap on it leads to no timeline and removal
    // by message id does not match it.
    center().add(kStoreFullNotification, content);
    log().info("present Notification: the message store is full");
}

void QVRUserNotificationManager::sendNewMessageNotification(const std::shared_ptr<framework::VelistoMessageModel>& message) {
    if (!message) return;
    const auto conversation = message->conversation();
    if (!conversation) return;
    log().info("send local notification");
    const std::string userId = conversation->userId();
    std::optional<std::string> name = env_.contactNameForIMAddress ? env_.contactNameForIMAddress(userId) : std::nullopt;
    // Without a contact name the address itself becomes the title. The address is also passed as
    // conversation id, and a typed reply is later sent to it.
    generateIncomingMessageNotification(name.value_or(userId), userId, message);
}

void QVRUserNotificationManager::generateIncomingMessageNotification(
    const std::string& senderName, const std::string& conversationId,
    const std::shared_ptr<framework::VelistoMessageModel>& message) {
    platform::UserNotificationContent content;
    // The partner's address as thread identifier groups that partner's messages; after a tap,
    // loadTimeline looks the conversation up by this same text.
    const auto remote = dazererkit::remoteUser(*message);
    // Without a partner the notification groups with no other.
    content.threadIdentifier = remote ? *remote : dazererkit::UUID::random().uuidString();
    content.categoryIdentifier = std::string(framework::NotificationCategoryIdentifier::userChat);
    content.title = senderName;
    content.body = message->content().value_or("");
    content.sound = env_.messageSound ? env_.messageSound() : std::nullopt;
    const std::string identifier = message->eventIdentifier().uuidString();
    // "id" is the recipient used for a reply, "mid" the message id that removal and the foreground
    // check read back.
    content.userInfo = {{"name", senderName}, {"id", conversationId}, {"mid", identifier}};
    log().verbose("userInfo To send name, id, mid");
    donateIncomingMessage(conversationId, message->content());
    // The message's own id is the request identifier, so posting the same message again reuses it.
    // The donation before this line cannot stop the post: it returns nothing and leaves the
    // content alone.
    center().add(identifier, content);
    log().info("Generat Local Notification for Message with id " + identifier);
}

void QVRUserNotificationManager::donateIncomingMessage(const std::string& conversationId,
                                                       const std::optional<std::string>& text) {
    auto contact = env_.contactForIMAddress ? env_.contactForIMAddress(conversationId) : nullptr;
    if (!contact) return;
    auto intent = framework::IntentInteractionManager::messageSendToMeIntentRaw(*contact, text);
    if (!intent) return;
    const framework::INInteraction interaction{*intent, framework::InteractionDirection::incoming};
    auto donations = env_.donations ? env_.donations : framework::AssistantDonations::desktop();
    // donate gives back a reason when it refuses and nothing when it accepts.
    if (const auto refused = donations->donate(interaction)) log().error("Error in Donating INtent " + *refused);
    else log().info("Did Donate Intent");
    // The notification servers know no communication notifications: the
    // content is not updated from the intent and stays as it is.
    log().error(std::string("Error in updateing Content with Intent: ") + kNoCommunicationNotifications);
}

void QVRUserNotificationManager::removeDeliveredNotifications(const std::shared_ptr<framework::VelistoMessageModel>& message) {
    if (!message) return;
    removalAttempt(message->eventIdentifier().uuidString(), 6);
}

// With 6 attempts the first removal runs at once on the caller's thread and the others after about
// 1, 2, 3, 4 and 5 seconds on the main queue. The call that arrives with 0 left only ends the
// chain.
void QVRUserNotificationManager::removalAttempt(const std::string& identifier, int attemptsLeft) {
    if (attemptsLeft <= 0) return;
    removeNotification(identifier);
    // Held weakly so that a pending attempt does not keep the manager alive; once it is gone the
    // chain stops.
    std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
    platform::MainQueue::asyncAfter(std::chrono::seconds(1), [weak, identifier, attemptsLeft] {
        if (auto self = weak.lock()) self->removalAttempt(identifier, attemptsLeft - 1);
    });
}

void QVRUserNotificationManager::removeNotification(const std::string& identifierText) {
    // Lets callers pass the id in either letter case, as the comparison below is on text.
    const std::string wanted = notificationUpper(identifierText);
    std::vector<std::string> matching;
    for (const auto& delivered : center().deliveredNotifications()) {
        // Matches both a pushed notification, by the id in its payload, and the program's own, by
        // "mid". The request identifiers are collected because a pushed one need not equal the
        // message id.
        const auto id = messageIdentifier(delivered.content);
        if (id && id->uuidString() == wanted) matching.push_back(delivered.requestIdentifier);
    }
    // An attempt that finds nothing leaves the badge alone, so the retries do not trigger recounts
    // by themselves.
    if (matching.empty()) return;
    center().removeDeliveredNotifications(matching);
    log().info("Found notifications to remove, will update Badge count.");
    auto update = env_.updateBadgeCount;
    qvrsimpleui::SimpleThrotteler::throttle(
        "updateBadgeCount(force:)", 0.5,
        {qvrsimpleui::SimpleThrotteler::ActionTime::atStart, qvrsimpleui::SimpleThrotteler::ActionTime::atEnd},
        [update] {
            if (update) update();
        });
}

void QVRUserNotificationManager::removeIncomingCallNotification(const dazererkit::UUID& uuid) {
    log().info("remove incoming call notification " + uuid.uuidString());
    // Removed directly by request identifier, without searching the delivered list, so the prefix
    // has to equal the one used when the call was posted.
    center().removeDeliveredNotifications({"INCOMINGCALL_" + uuid.uuidString()});
}

// ---- payload accessors ----

bool QVRUserNotificationManager::isRemoteXMPPNotification(const platform::UserNotificationContent& content) {
    // Only a "from" containing '@' counts as a chat address. The contents posted by this manager
    // have no "from", so they read as local.
    const auto from = notificationInfo(content, "from");
    return from && from->find('@') != std::string::npos;
}

std::optional<dazererkit::UUID> QVRUserNotificationManager::remoteXMPPIDFromPayload(
    const platform::UserNotificationContent& content) {
    // Gives nullopt in three cases: no "xmpp" entry, no id inside it, or an id that does not parse
    // as a UUID.
    const auto payload = notificationInfo(content, "xmpp");
    if (!payload) return std::nullopt;
    const auto id = framework::XMPPPayloadDecoder::extract("id", *payload);
    return id ? dazererkit::UUID::parse(*id) : std::nullopt;
}

std::optional<dazererkit::UUID> QVRUserNotificationManager::localMessageIdentifier(
    const platform::UserNotificationContent& content) {
    const auto mid = notificationInfo(content, "mid");
    return mid ? dazererkit::UUID::parse(*mid) : std::nullopt;
}

std::optional<dazererkit::UUID> QVRUserNotificationManager::messageIdentifier(
    const platform::UserNotificationContent& content) {
    // The pushed payload's id wins when both are present; "mid" is used only when the payload
    // yields no valid id.
    if (auto remote = remoteXMPPIDFromPayload(content)) return remote;
    return localMessageIdentifier(content);
}

std::optional<std::string> QVRUserNotificationManager::remoteUserFromPayload(
    const platform::UserNotificationContent& content) {
    const auto payload = notificationInfo(content, "xmpp");
    if (!payload) return std::nullopt;
    auto from = framework::XMPPPayloadDecoder::extract("from", *payload);
    if (!from) return std::nullopt;
    // Cuts the resource off the address: "user@host/desk" becomes "user@host". Without a '/' find
    // returns npos, and substr then keeps the whole text.
    return from->substr(0, from->find('/'));
}

}  // namespace app
