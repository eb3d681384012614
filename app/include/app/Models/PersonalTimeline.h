#pragma once
// One contact's history with the user: its calls, voicemails and chat
// conversation, published together as one Entries value, plus its unread
// counts. Timelines are shared by reference: a rebuild of the timeline
// cache reuses the objects, so a screen holding one keeps seeing updates.
//
// Batches: between beginUpdates() and endUpdates() changes go to a pending
// copy that is published once at the end. A new timeline starts inside a
// batch. Threads: any; the timeline takes its own lock and publishes
// outside it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "framework/Contacts/Contact.h"
#include "framework/UserDefaults/Date.h"
#include "platform/CurrentValueSubject.h"

namespace app {

class PersonalTimeline {
public:
    using Ptr = std::shared_ptr<PersonalTimeline>;

    struct Entries {
        std::vector<CallItem::Ptr> calls;
        std::vector<QVVoiceMail::Ptr> voicemails;
        // The messages of the stored conversation (their count).
        std::size_t messages = 0;
        bool empty() const { return calls.empty() && voicemails.empty() && messages == 0; }
    };
    struct BadgeInfo {
        int total = 0;
        int calls = 0;
        int messages = 0;
        int voiceMails = 0;
        bool operator==(const BadgeInfo&) const = default;
    };

    explicit PersonalTimeline(std::shared_ptr<framework::Contact> contact);
    PersonalTimeline(const PersonalTimeline&) = delete;
    PersonalTimeline& operator=(const PersonalTimeline&) = delete;

    const std::shared_ptr<framework::Contact>& contact() const { return contact_; }
    const std::string& identifier() const { return identifier_; }

    // The published entries (not the batch copy).
    Entries timelineEvents() const { return events_.value(); }
    platform::Publisher<Entries> timelineEventsPublisher() const { return events_.publisher(); }
    BadgeInfo badgeCount() const { return badgeCount_.value(); }
    platform::Publisher<BadgeInfo> badgeCountPublisher() const { return badgeCount_.publisher(); }
    // The date of the last chat message the user sent to this contact (the
    // distant past before any); it cuts short the ring of the contact's call.
    platform::Publisher<framework::Date> lastOutgingMessagePublisher() const { return lastOutgingMessage_.publisher(); }
    void setLastOutgingMessage(framework::Date date) { lastOutgingMessage_.send(date); }

    void beginUpdates();
    void endUpdates();
    bool inBatch() const;
    // Replaces the entry with the same id and appends the new one at the end.
    void add(const CallItem::Ptr& call);
    void add(const QVVoiceMail::Ptr& voicemail);
    // Empties the pending (or published) calls and voicemails.
    void clearCallsAndVoicemails();

    TimelineConversationRef conversation() const;
    // Stores the conversation and takes its messages into the entries.
    void setStoredConversation(TimelineConversationRef conversation);

    // The newest date of the published calls, voicemails and conversation.
    std::optional<CallItem::Clock::time_point> mostRecentEvent() const;

    // Recomputes the unread counts from the published entries and
    // publishes them when they changed. Missed unread calls count only
    // up to the newest connected call.
    BadgeInfo calculateBadgecount();

private:
    template <class F>
    void changeEntries(F&& change);

    std::shared_ptr<framework::Contact> contact_;
    std::string identifier_;
    mutable std::mutex mutex_;
    platform::CurrentValueSubject<Entries> events_{Entries{}};
    platform::CurrentValueSubject<BadgeInfo> badgeCount_{BadgeInfo{}};
    platform::CurrentValueSubject<framework::Date> lastOutgingMessage_{framework::Date::distantPast()};
    std::optional<Entries> temp_timelineEvents_;
    TimelineConversationRef storedConversation_;
};

}  // namespace app
