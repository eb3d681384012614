// The mark operations of the personal timeline: calls, voicemails and
// messages of one contact marked read through the service layer; and the
// filterable timeline's mark of all of them.

#include <algorithm>

#include "VIDodidOvar/Dispatch.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineMappable.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "platform/MainQueue.h"

namespace app {


void PersonalTimeline::markAllCallsAsRead(bool updateBadge, std::function<void()> completion) {
    auto finish = [weak = weak_from_this(), updateBadge, completion = std::move(completion)] {
        if (updateBadge)
            if (auto self = weak.lock()) self->updateBadgeCount(false);
        if (completion) completion();
    };
    if (!services_->hasRestManager()) {
        platform::MainQueue::async(std::move(finish));
        return;
    }
    // The calls are shared objects: their read flags change in place and the
    // list is not published again.
    vidodidovar::forEach(
        timelineEvents().calls,
        [services = services_](const CallItem::Ptr& call, vidodidovar::Dispatch::Work done) {
            services->markCallRead(call, std::move(done));
        },
        std::move(finish));
}

void PersonalTimeline::markAllVoicemailsAsRead(bool read, bool updateBadge, std::function<void()> completion) {
    auto reload = [weak = weak_from_this(), services = services_, updateBadge, completion = std::move(completion)] {
        services->reloadVoicemails([weak, updateBadge, completion](PersonalTimelineServices::VoicemailList list) {
            platform::MainQueue::async([weak, updateBadge, completion, list = std::move(list)] {
                auto self = weak.lock();
                if (self && list) {
                    // Newest first; voicemails without a time keep their order
                    // after the dated ones (an order over all of them, as a
                    // sort needs).
                    auto sorted = *list;
                    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                        if (!a->time || !b->time) return a->time.has_value() && !b->time.has_value();
                        return *a->time > *b->time;
                    });
                    std::vector<QVVoiceMail::Ptr> own;
                    for (const auto& voicemail : sorted)
                        if (voicemail && matches(*voicemail, *self)) own.push_back(voicemail);
                    self->replacePublishedVoicemails(std::move(own));
                    if (updateBadge)
                        platform::MainQueue::async([weak] {
                            if (auto again = weak.lock()) again->updateBadgeCount(false);
                        });
                }
                if (completion) completion();
            });
        });
    };
    vidodidovar::Dispatch::grouped(
        timelineEvents().voicemails,
        [services = services_, read](const QVVoiceMail::Ptr& voicemail, vidodidovar::Dispatch::Work done) {
            // Only voicemails whose state differs from the wanted one.
            if (voicemail->unread() == read) return services->setVoiceMailRead(voicemail, read, std::move(done));
            done();
        },
        std::move(reload));
}

void PersonalTimeline::replacePublishedVoicemails(std::vector<QVVoiceMail::Ptr> voicemails) {
    {
        std::lock_guard lock(mutex_);
        // An open batch publishes its copy at its end: it gets the fresh
        // list as well, or the end would bring the old one back.
        if (temp_timelineEvents_) temp_timelineEvents_->voicemails = voicemails;
        latestLocked().voicemails = std::move(voicemails);
        unpublished_ = true;
    }
    publishLatest();
}

void PersonalTimeline::markAllMessagesAsRead(bool updateBadge) {
    const auto held = conversation();
    const auto messages = held ? held->messages() : std::nullopt;
    for (const auto& message : messages.value_or(std::vector<MessagePtr>{})) {
        // Messages without a state get no receipt.
        if (!message || message->outgoing() || !message->state() ||
            *message->state() == dazererkit::MessageStateModel::read)
            continue;
        services_->sendReadReceipt(message);
    }
    if (updateBadge) updateBadgeCount(false);
}

void FilterablePersonalTimeline::markAllTimelineEntriesRead(std::function<void()> done) {
    auto timeline = personalTimeline_;
    timeline->markAllCallsAsRead(false, [timeline, done = std::move(done)]() mutable {
        timeline->markAllMessagesAsRead(false);
        timeline->markAllVoicemailsAsRead(true, false, [timeline, done = std::move(done)]() mutable {
            qvlogging::LoggerProvider::shared()->info("Finished marking read");
            platform::MainQueue::async([timeline, done = std::move(done)] {
                timeline->updateBadgeCount(false);
                if (done) done();
            });
        });
    });
}

}  // namespace app
