/*
 * Serves the timelines by forwarding their questions and actions to the service object, which is
 * held weakly and locked anew in each call that needs it. Once that object is gone, queries answer
 * false or null, completions still run, and a badge request does nothing. Read receipts bypass it
 * and go to the shared message handler.
 */
#include "app/Service/QVServiceManager/ServiceTimelineServices.h"

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/TimelineChatLink.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

bool ServiceTimelineServices::isChatDisabled() {
    auto manager = manager_.lock();
    return manager && manager->environment().sharedDefaults && manager->environment().sharedDefaults->isChatDisabled();
}

TimelineConversationRef ServiceTimelineServices::conversation(const std::string& user) {
    auto manager = manager_.lock();
    if (!manager || !manager->environment().timelineChat) return nullptr;
    auto found = manager->environment().timelineChat->conversation(user);
    // A failed lookup also becomes null, so callers cannot tell it from a missing chat link.
    return found ? std::move(found).value() : nullptr;
}

bool ServiceTimelineServices::hasRestManager() {
    auto manager = manager_.lock();
    return manager && manager->restControllerManager();
}

void ServiceTimelineServices::markCallRead(const CallItem::Ptr& call, std::function<void()> done) {
    auto manager = manager_.lock();
    // Without a manager, `done` is queued on the main queue, so it does not run inside this call
    // as in setVoiceMailRead.
    if (!manager) return platform::MainQueue::async(std::move(done));
    manager->markCallItemRead(call, std::move(done));
}

void ServiceTimelineServices::setVoiceMailRead(const QVVoiceMail::Ptr& voicemail, bool read,
                                               std::function<void()> done) {
    auto manager = manager_.lock();
    if (!manager) return done();
    // The result is dropped: `done` means the attempt ended, not that it succeeded.
    manager->setVoiceMail(voicemail, read, [done = std::move(done)](QVServiceManager::ServiceResult) { done(); });
}

void ServiceTimelineServices::reloadVoicemails(std::function<void(VoicemailList)> done) {
    auto manager = manager_.lock();
    if (!manager) return done(std::nullopt);
    manager->loadVoicemailList(true, [done = std::move(done)](ListLoadResult<QVVoiceMail> result) {
        // nullopt marks a failed load; a successful load with no voicemails passes an empty list
        // instead.
        if (!result) return done(std::nullopt);
        done(result.value().content);
    });
}

void ServiceTimelineServices::sendReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>& message) {
    // With no shared handler yet, the receipt is dropped silently.
    if (VelistoMessageHandler::sharedExists()) VelistoMessageHandler::shared()->scheduleReadReceipt(message);
}

void ServiceTimelineServices::requestApplicationBadge() {
    if (auto manager = manager_.lock()) manager->badgeManager().requestBadgeUpdate();
}

}  // namespace app
