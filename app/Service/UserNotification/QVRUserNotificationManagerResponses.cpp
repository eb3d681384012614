// The notification manager as the centre's delegate: taps route to the
// call window or a timeline, typed replies are sent, accept and decline
// only record a usage event, and while the program is active a chat
// notification is shown quietly, or not at all when another notification
// or the repository already covers its message.

#include <QVLogging/Logger.h>

#include "DazErerKit/UserConversationModel.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "framework/Notifications/NotificationCategoryIdentifier.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

using Presentation = platform::UserNotificationPresentation;
using Ids = framework::NotificationCategoryIdentifier;

// A missing key and an empty value both come back as an empty string, so callers cannot tell them
// apart.
std::string responseInfo(const std::map<std::string, std::string>& info, const char* key) {
    const auto it = info.find(key);
    return it == info.end() ? std::string() : it->second;
}

}  // namespace

// ---- responses ----

void QVRUserNotificationManager::holdResponsesUntilMainScene() {
    std::lock_guard lock(mutex_);
    // Has to be set before the centre can deliver the start's response; one that arrives earlier
    // is routed straight away. The hold lasts until takeLaunchResponse.
    holdingResponses_ = true;
}

std::optional<platform::UserNotificationResponse> QVRUserNotificationManager::takeLaunchResponse() {
    std::lock_guard lock(mutex_);
    // The flag is cleared and the response taken under one lock. Otherwise a response arriving in
    // between could be stored after the take and stay there unhandled. A second call returns
    // nothing, since the exchange empties the slot.
    holdingResponses_ = false;
    return std::exchange(launchResponse_, std::nullopt);
}

void QVRUserNotificationManager::didReceive(const platform::UserNotificationResponse& response,
                                            std::function<void()> completion) {
    log().info("userNotificationCenter didReceive Notification " + response.actionIdentifier);
    {
        std::lock_guard lock(mutex_);
        if (holdingResponses_) {
            // The start's answer waits for the main window; a second one
            // before it (a double click) has nothing more to do.
            if (!launchResponse_) launchResponse_ = response;
            // Queued instead of called here because mutex_ is still held; a completion that came
            // back into the manager would deadlock. The centre is answered now, although the kept
            // response is handled later.
            if (completion) platform::MainQueue::async(completion);
            return;
        }
    }
    // The default action is a click on the notification itself, not on one of its buttons.
    if (response.actionIdentifier == platform::UserNotificationCenter::kDefaultActionIdentifier) {
        log().info("Handle Default Action for Notification Response");
        const auto& content = response.notification.content;
        log().info("Handle Conentent ThreadID " + content.threadIdentifier + " category: " + content.categoryIdentifier);
        std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
        ActivityIndicatorPresenter presenter;
        {
            // The presenter is copied under the lock and called later on the main queue without
            // it, so it is free to call the manager.
            std::lock_guard lock(mutex_);
            presenter = indicatorPresenter_;
        }
        // The notification is copied into the closure because `response` is only a reference and
        // may be gone when the queue runs this.
        platform::MainQueue::async([weak, notification = response.notification, presenter] {
            if (auto self = weak.lock()) self->handleNotification(notification, presenter);
        });
    }
    // Reached for a plain click too, but handleAction has no branch for the default identifier, so
    // a click is not handled twice. This runs on the centre's thread, not on the main queue.
    handleAction(response.actionIdentifier, response.notification.content.userInfo, response);
    // The centre gets its completion ten seconds later, whether or not the routing or the reply
    // has finished by then.
    platform::MainQueue::asyncAfter(std::chrono::seconds(10), [completion] {
        if (completion) completion();
    });
}

void QVRUserNotificationManager::handleAction(const std::string& actionIdentifier,
                                              const std::map<std::string, std::string>& userInfo,
                                              const std::optional<platform::UserNotificationResponse>& response) {
    if (actionIdentifier == NotificationActionIdentifier::accept) {
        track("errorCallToUnimplementedFeature", {{"feature", "UNNotificationResponse accept"}});
    } else if (actionIdentifier == NotificationActionIdentifier::decline) {
        track("errorCallToUnimplementedFeature", {{"feature", "UNNotificationResponse decline"}});
    } else if (actionIdentifier == NotificationActionIdentifier::sendMessage) {
        // A reply action without typed text sends nothing.
        if (response && response->userText) handleSendMessageAction(*response, userInfo);
    }
}

void QVRUserNotificationManager::handleSendMessageAction(const platform::UserNotificationResponse& textResponse,
                                                         const std::map<std::string, std::string>& userInfo) {
    track("notificationResponseSendMessage");
    const std::string text = textResponse.userText.value_or("");
    // The reply itself is never logged.
    log().info("Try to Send Message of " + std::to_string(text.size()) + " bytes");
    std::optional<std::string> recipient;
    // The program's own notifications carry the partner in "id"; a pushed one without that key
    // gets the recipient from its payload's sender, with the resource cut off. An "id" that is
    // present but empty does not fall back to the payload and is refused below.
    if (const auto it = userInfo.find("id"); it != userInfo.end()) recipient = it->second;
    else recipient = remoteUserFromPayload(textResponse.notification.content);
    if (!recipient || recipient->empty()) {
        log().error("Cannot Send message. no UserID ");
        return;
    }
    std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
    // The send may finish after the manager is gone; the weak pointer then drops the failure
    // without logging it.
    messagerSender_.send(*recipient, text, [weak](std::optional<std::string> failure) {
        auto self = weak.lock();
        if (self && failure) self->log().error("Reply from a notification not sent: " + *failure);
    });
}

void QVRUserNotificationManager::whenRepositoryOpen(std::function<void()> work) {
    // With chat disabled the work runs at once and the repository is not asked, so a tap on a
    // missed call can still reach the caller's timeline.
    if (env_.isChatDisabled && env_.isChatDisabled()) {
        work();
        return;
    }
    auto repository = env_.repository ? env_.repository() : nullptr;
    // Here the work is dropped and finishNotificationHandling is not reached, so a waiting screen
    // stays until the 15-second timer in handleNotification takes it away.
    if (!repository) return;
    repository->notifyOnOpen([work](dazererkit::AppRepositoryState) { work(); });
}

void QVRUserNotificationManager::handleNotification(const platform::DeliveredNotification& notification,
                                                    ActivityIndicatorPresenter presenter) {
    const auto& content = notification.content;
    // An incoming call returns before the presenter is used, so the call window opens without a
    // waiting screen.
    if (content.categoryIdentifier == Ids::acceptableCall) {
        if (env_.openCallScene) env_.openCallScene();
        return;
    }
    // Shared because the box travels through several copied callbacks, and whichever finishes the
    // handling needs the same dismissal.
    auto box = std::make_shared<NotificationHandling>();
    if (presenter) {
        // This dismissal can run twice: once when the routing ends and again from the timer, which
        // nothing cancels. That is why the presenter must return a function that tolerates a
        // second call.
        box->dismissIndicator = presenter();
        // The repository may never open: the waiting screen goes after 15 s
        // (the dismissal holds the screen weakly).
        if (auto dismiss = box->dismissIndicator) platform::MainQueue::asyncAfter(std::chrono::seconds(15), dismiss);
    }
    std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
    if (content.categoryIdentifier == Ids::missedCall) {
        // If "callernum" is missing, an empty number is passed on to the lookup.
        const std::string number = responseInfo(content.userInfo, "callernum");
        whenRepositoryOpen([weak, box, number] {
            if (auto self = weak.lock()) self->openMissedCallTimeline(box, number);
        });
    } else if (content.categoryIdentifier == Ids::userChat || content.categoryIdentifier == Ids::userChatWithOutResponse) {
        // No conversation can be looked up without a thread identifier, so the handling ends here
        // and the waiting screen goes at once.
        if (content.threadIdentifier.empty()) {
            finishNotificationHandling(box, nullptr);
            return;
        }
        // Copied because the work may run long after this call, when the notification reference is
        // no longer valid.
        const std::string thread = content.threadIdentifier;
        whenRepositoryOpen([weak, box, thread] {
            auto self = weak.lock();
            if (!self) return;
            self->loadTimeline(thread, [weak, box](std::shared_ptr<PersonalTimeline> timeline) {
                if (auto s = weak.lock()) s->finishNotificationHandling(box, std::move(timeline));
            });
        });
    } else {
        // Other categories, including the empty one of the store-full notification, have nothing
        // to open; only the waiting screen is taken away.
        finishNotificationHandling(box, nullptr);
    }
}

void QVRUserNotificationManager::openMissedCallTimeline(std::shared_ptr<NotificationHandling> box,
                                                        const std::string& number) {
    std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
    // Finishing with no timeline, instead of just returning, is what removes the waiting screen.
    if (!env_.timelineForNumber) {
        finishNotificationHandling(box, nullptr);
        return;
    }
    env_.timelineForNumber(number, [weak, box](std::shared_ptr<PersonalTimeline> timeline) {
        if (auto self = weak.lock()) self->finishNotificationHandling(box, std::move(timeline));
    });
}

// Calls the completion exactly once on each path and before it returns; nullptr stands for no
// repository, a failed lookup or no timeline. The waiting screen depends on this, so a new early
// return must call it too.
void QVRUserNotificationManager::loadTimeline(const std::string& imThreadID, TimelineCompletion completion) {
    auto repository = env_.repository ? env_.repository() : nullptr;
    if (!repository) {
        completion(nullptr);
        return;
    }
    auto conversation = repository->conversation(imThreadID, false);
    if (!conversation) {
        log().error("Error " + conversation.error().description);
        completion(nullptr);
        return;
    }
    log().info("Conversation Loaded for Notification " + (*conversation)->userId());
    // The timeline is looked up by the conversation's own user id, not by the thread identifier
    // that was passed in.
    auto timeline = env_.timelineForConversation ? env_.timelineForConversation((*conversation)->userId()) : nullptr;
    if (timeline) log().info("Loaded Timeline");
    else log().error("Could not load timeeline");
    completion(std::move(timeline));
}

void QVRUserNotificationManager::finishNotificationHandling(std::shared_ptr<NotificationHandling> box,
                                                            std::shared_ptr<PersonalTimeline> timeline) {
    std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
    // Lookups may answer on any thread, while the screen and the navigation belong to the main
    // one, so both are always queued there.
    platform::MainQueue::async([weak, box, timeline] {
        // Comes before the checks below so that the waiting screen goes even when the manager is
        // gone or no timeline was found.
        if (box && box->dismissIndicator) box->dismissIndicator();
        auto self = weak.lock();
        if (!self || !timeline) return;
        self->log().info("Post show Timeline Notification");
        std::function<void(std::shared_ptr<PersonalTimeline>)> show;
        {
            // The coordinator is read only now, so a main window that connected during the loading
            // is the one used. It is copied out and called after the lock is released, because
            // showing a timeline may lead back to setNavigationCoordinator, which takes the same
            // mutex.
            std::lock_guard lock(self->mutex_);
            show = self->navigationCoordinator_;
        }
        if (show) show(timeline);
        else self->log().error("Missing Naviagation Coordinator");
    });
}

// ---- foreground presentation ----

void QVRUserNotificationManager::willPresent(const platform::DeliveredNotification& notification,
                                             std::function<void(Presentation)> completion) {
    const auto& content = notification.content;
    // An incoming call cannot wait for the delayed checks, so it is answered at once and in full.
    if (content.categoryIdentifier == Ids::acceptableCall) {
        completion(Presentation::full);
        return;
    }
    const auto payloadId = remoteXMPPIDFromPayload(content);
    const bool remote = isRemoteXMPPNotification(content);
    log().verbose("Did Receive Notifcation " + notification.requestIdentifier);
    log().error("Did Receive Notification " + (payloadId ? payloadId->uuidString() : std::string("nil")) +
                " remote: " + (remote ? "true" : "false"));
    const auto messageId = messageIdentifier(content);
    // Without a message id there is nothing to compare with other notifications. A missed call,
    // for example, carries only a name and a number and is therefore shown in full at once.
    if (!messageId) {
        completion(Presentation::full);
        return;
    }
    // Taken from the "from" entry of userInfo itself, not from the "xmpp" payload, and cut at the
    // '/' so that it can be compared with the own address and used to find the conversation.
    std::optional<std::string> sender;
    if (const auto it = content.userInfo.find("from"); it != content.userInfo.end())
        sender = it->second.substr(0, it->second.find('/'));
    presentationOptions(remote, *messageId, sender, payloadId, std::move(completion));
}

void QVRUserNotificationManager::presentationOptions(bool isRemoteXMPPNotification,
                                                     const dazererkit::UUID& messageIdentifier,
                                                     const std::optional<std::string>& remoteUser,
                                                     const std::optional<dazererkit::UUID>& remoteXMPPIDFromPayload,
                                                     std::function<void(Presentation)> completion) {
    log().verbose("did Receive with identifier " + messageIdentifier.uuidString());
    // A pushed notification waits 2.5 seconds, in which the program's own notification for the
    // same message can arrive and be found by the check below. A local one waits only 10 ms.
    const auto delay = isRemoteXMPPNotification ? std::chrono::milliseconds(2500) : std::chrono::milliseconds(10);
    std::weak_ptr<QVRUserNotificationManager> weak = weak_from_this();
    // All values are captured by copy, since the parameters are references that end with this
    // call. The completion is called exactly once on each path below, on the main queue.
    platform::MainQueue::asyncAfter(delay, [weak, isRemoteXMPPNotification, messageIdentifier, remoteUser,
                                            remoteXMPPIDFromPayload, completion] {
        auto self = weak.lock();
        if (!self) {
            // The centre still needs an answer when the manager has gone, so it gets the quiet
            // form without any checks.
            completion(Presentation::quiet);
            return;
        }
        self->log().info("Will Load notifcations for " + messageIdentifier.uuidString() + " " +
                         (isRemoteXMPPNotification ? "true" : "false"));
        const auto kept = self->notifications(messageIdentifier);
        // If message M was pushed and the program has already posted its own notification with
        // "mid" M, that one is in the list and the pushed one is suppressed. If only pushed ones
        // are listed, the checks go on.
        const bool localCopy = std::any_of(kept.begin(), kept.end(), [](const auto& n) {
            return !QVRUserNotificationManager::isRemoteXMPPNotification(n.content);
        });
        if (localCopy) {
            completion(Presentation::none);
            return;
        }
        // Captures by reference, which is valid because it is called only before this closure
        // returns; it must not be stored or queued.
        const auto quiet = [&] {
            self->log().verbose("Notificaitons: " + std::to_string(kept.size()));
            completion(Presentation::quiet);
        };
        if (!remoteUser) return quiet();
        // A message sent from the user's own address, for instance on another device, is not
        // announced. Without ownChatUser this check is skipped.
        if (self->env_.ownChatUser && *remoteUser == self->env_.ownChatUser()) {
            self->log().error("Ingoring Own User Message");
            completion(Presentation::none);
            return;
        }
        // The repository lookup needs the id from the pushed payload; a notification known only by
        // its "mid" is shown quietly.
        if (!remoteXMPPIDFromPayload) return quiet();
        auto repository = self->env_.repository ? self->env_.repository() : nullptr;
        if (repository) {
            // A failed conversation lookup passes its error on as the result of the event lookup,
            // so both failures end in the one test below.
            auto conversation = repository->conversation(*remoteUser, false);
            auto stored = conversation ? repository->loadEvent(remoteXMPPIDFromPayload->uuidString(), *conversation)
                                       : dazererkit::KitResult<std::shared_ptr<framework::VelistoMessageModel>>(
                                             conversation.error());
            // Only a message that was found and is already read is suppressed. An unread one, a
            // failed lookup or no repository ends in the quiet form, so an error does not hide a
            // message.
            if (stored && (*stored)->state() == dazererkit::MessageStateModel::read) {
                self->log().info("Do not Present Message. Message is Already Read.");
                completion(Presentation::none);
                return;
            }
        }
        self->log().verbose("remote ID " + remoteXMPPIDFromPayload->uuidString());
        quiet();
    });
}

// Returns whole notifications, not just request identifiers as removeNotification collects,
// because presentationOptions has to look at each content to tell local from pushed.
std::vector<platform::DeliveredNotification> QVRUserNotificationManager::notifications(const dazererkit::UUID& messageID) {
    std::vector<platform::DeliveredNotification> kept;
    for (const auto& delivered : center().deliveredNotifications()) {
        const auto id = messageIdentifier(delivered.content);
        log().verbose("toFilter: id: " + (id ? id->uuidString() : std::string("nil")) + " " + messageID.uuidString());
        // Compares UUID values, so letter case plays no part here. Entries without a message id,
        // such as missed calls, are left out.
        if (id && *id == messageID) kept.push_back(delivered);
    }
    return kept;
}

}  // namespace app
