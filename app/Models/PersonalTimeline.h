#pragma once
// One contact's history with the user: its calls, voicemails and the chat
// messages of its conversation, published together as one Entries value,
// plus its unread counts. Timelines are shared by reference: a rebuild of
// the timeline cache reuses the objects, so a screen holding one keeps
// seeing updates.
//
// - Batches: between beginUpdates() and endUpdates() changes go to a
//   pending copy that is published once at the end. A new timeline starts
//   inside a batch that closes by itself 10 s later (on the main queue's
//   clock) unless it was closed before.
// - Conversation: resolved on first use from the chat repository (made
//   there when missing) unless chat is disabled or the contact has no chat
//   user; once stored, its message list is followed and becomes the
//   entries' messages.
// - Unread counts: incoming messages not read (error messages count as one
//   together), missed calls not read up to the newest connected call, and
//   unread voicemails. Recomputed with every other timeline that asked,
//   in one pass on the pool (TimelineBadgeBatch: at a 0.5-s window's start
//   and end), whenever the entries change, and 0.2 s after the last change
//   of an unread message's state; a changed count is sent on the main
//   queue.
// - Marking read: calls through the service layer's read update (only
//   missed calls with a numeric id; a call counts as read once the server
//   accepted it), voicemails with a reload of the list afterwards, messages
//   through read receipts.
//
// Threads: any; the timeline takes its own lock and publishes outside it,
// one thread at a time: subscribers get the entries in the order they were
// made, the latest last (a change made while another thread publishes is
// delivered by that thread, and entries overtaken before their turn are
// skipped). Completions of the mark operations run on the main queue.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/Models/CallItem.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/PersonalTimeline/PersonalTimelineServices.h"
#include "app/Models/QVVoiceMail.h"
#include "framework/Contacts/Contact.h"
#include "framework/UserDefaults/Date.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"

namespace qvlogging {
class Logger;
}

namespace framework {
class VelistoMessageModel;
}

namespace app {

// It is its conversation's delegate, with nothing to do there: it follows
// the conversation through the published message list instead.
class PersonalTimeline : public framework::UserConversationModelDelegate,
                         public std::enable_shared_from_this<PersonalTimeline> {
public:
    using Ptr = std::shared_ptr<PersonalTimeline>;
    using MessagePtr = std::shared_ptr<framework::VelistoMessageModel>;
    static constexpr double kFirstBatchSeconds = 10.0;
    static constexpr double kMessageStateThrottleSeconds = 0.2;
    static constexpr const char* kMessageStateThrottleKey = "MessageStateReload";

    struct Entries {
        std::vector<CallItem::Ptr> calls;
        std::vector<QVVoiceMail::Ptr> voicemails;
        std::vector<MessagePtr> messages;
        bool empty() const { return calls.empty() && voicemails.empty() && messages.empty(); }
    };
    struct BadgeInfo {
        int total = 0;
        int calls = 0;
        int messages = 0;
        int voiceMails = 0;
        bool operator==(const BadgeInfo&) const = default;
    };

    // `services`: none: the process's (PersonalTimelineServices::current()).
    explicit PersonalTimeline(std::shared_ptr<framework::Contact> contact,
                              std::shared_ptr<PersonalTimelineServices> services = nullptr);
    ~PersonalTimeline() override;
    PersonalTimeline(const PersonalTimeline&) = delete;
    PersonalTimeline& operator=(const PersonalTimeline&) = delete;

    // Copies: a refile may hand the timeline to another contact meanwhile.
    std::shared_ptr<framework::Contact> contact() const;
    std::string identifier() const;
    // Whether the timeline is `identifier`'s, compared under the lock: a
    // search through a long list copies no identifier.
    bool hasIdentifier(std::string_view identifier) const;
    // Hands the timeline to `contact` (a caller known by a placeholder until
    // the contact index found them): its entries stay, its conversation is
    // resolved again for the new contact's chat user, and the change goes
    // out through contactChangesPublisher. Only for a timeline without chat
    // messages: they belong to the old contact's chat address.
    void changeContact(std::shared_ptr<framework::Contact> contact);
    // Every timeline whose contact changed, on the changing thread. The
    // value only names the timeline (compare it with timelines held).
    static platform::Publisher<const PersonalTimeline*> contactChangesPublisher();

    // The entries outside the batch: the published ones, or newer ones
    // about to be published.
    Entries timelineEvents() const;
    platform::Publisher<Entries> timelineEventsPublisher() const { return events_.publisher(); }
    // The entries last published, the value timelineEventsPublisher starts from.
    Entries publishedEvents() const { return events_.value(); }
    // Every timeline's published entries, on the publishing thread right
    // after its timelineEventsPublisher had them and in the same order: one
    // subscription serves thousands of timelines. Valid during the call only.
    struct EntriesChange {
        const PersonalTimeline* timeline = nullptr;
        const Entries* entries = nullptr;
    };
    static platform::Publisher<EntriesChange> entriesChangesPublisher();
    BadgeInfo badgeCount() const { return badgeCount_.value(); }
    platform::Publisher<BadgeInfo> badgeCountPublisher() const { return badgeCount_.publisher(); }
    // Every timeline's changed count, on the main queue, right after its
    // badgeCountPublisher had it: one subscription serves thousands of
    // timelines. The value only names the timeline (compare it with
    // timelines held; it may be gone by then).
    static platform::Publisher<const PersonalTimeline*> badgeChangesPublisher();
    // The date of the last chat message the user sent to this contact (the
    // distant past before any); it cuts short the ring of the contact's call.
    framework::Date lastOutgingMessage() const;
    platform::Publisher<framework::Date> lastOutgingMessagePublisher() const;
    void setLastOutgingMessage(framework::Date date);

    void beginUpdates();
    // Publishes the batch copy once; nothing without a batch.
    void endUpdates();
    bool inBatch() const;
    // Replaces the entry with the same id and appends the new one at the end.
    void add(const CallItem::Ptr& call);
    void add(const QVVoiceMail::Ptr& voicemail);
    // Empties the pending (or published) calls and voicemails.
    void clearCallsAndVoicemails();

    // The contact's chat conversation, resolved on first use (see above);
    // none with chat disabled, without a chat user or when the repository
    // fails (asked again next time).
    TimelineConversationRef conversation();
    // The conversation stored so far, without resolving one.
    TimelineConversationRef storedConversation() const;
    // Whether a conversation is stored and chat is enabled, without
    // resolving one.
    bool hasConversation() const;
    // Stores the conversation, takes its messages into the entries and
    // follows its message list (a new object only).
    void setStoredConversation(TimelineConversationRef conversation);
    // The creation date of the conversation's last message; the distant
    // past without one.
    framework::Date latestMessageDate();

    // The newest date of the published calls, voicemails and messages.
    std::optional<CallItem::Clock::time_point> mostRecentEvent() const;

    // Recomputes the unread counts from the published entries; a value that
    // differs from the current one is sent on the main queue. Returns the
    // computed counts.
    BadgeInfo calculateBadgecount();
    // The batched recomputation; unless only the own count is asked for,
    // the application badge is requested after it.
    void updateBadgeCount(bool onlyUpdateOwnBadgeCount);
    void scheduleMessageStateReload();

    // Each completion runs once, on the main queue.
    void markAllCallsAsRead(bool updateBadge, std::function<void()> completion = {});
    void markAllVoicemailsAsRead(bool read, bool updateBadge, std::function<void()> completion = {});
    // Returns at once; the receipts go out on the chat service's queue.
    void markAllMessagesAsRead(bool updateBadge);

    const std::shared_ptr<PersonalTimelineServices>& services() const { return services_; }
    void conversationDidChange(framework::UserConversationModel&) override {}

private:
    struct Anchor;
    template <class F>
    void changeEntries(F&& change);
    // Sends latest_ unless another thread is publishing (which then sends it).
    void publishLatest();
    void setMessages(std::vector<MessagePtr> messages);
    // The published voicemails (and those of an open batch) replaced.
    void replacePublishedVoicemails(std::vector<QVVoiceMail::Ptr> voicemails);
    // What follows each published entries: the badge and the messages' read states.
    void entriesPublished(const Entries& entries);
    void setupMessageObservation(const TimelineConversationRef& conversation);
    void observeMessageStates(const std::vector<MessagePtr>& messages);
    // "⁉️" and the conversation's user ("?" without one).
    std::string logPrefix();
    qvlogging::Logger& log() const;

    // Guards only the contact and its identifier (no other lock is taken
    // under it).
    mutable std::mutex contactMutex_;
    std::shared_ptr<framework::Contact> contact_;
    std::string identifier_;
    std::shared_ptr<PersonalTimelineServices> services_;
    std::shared_ptr<Anchor> anchor_;
    mutable std::recursive_mutex mutex_;
    // The first batch's own end, withdrawn once the batch has ended (the
    // generation that made the timeline ends it long before): thousands
    // of timelines would otherwise each wake the main thread 10 s after
    // the start for nothing. Under mutex_.
    platform::Cancellable firstBatchEnd_;
    platform::CurrentValueSubject<Entries> events_{Entries{}};
    platform::CurrentValueSubject<BadgeInfo> badgeCount_{BadgeInfo{}};
    // Only the timeline of a ringing caller is followed for this date, so
    // its subject is made when first asked for, not for every partner.
    framework::Date lastOutgingMessageDate_ = framework::Date::distantPast();
    mutable std::optional<platform::CurrentValueSubject<framework::Date>> lastOutgingMessage_;
    // events_ holds the entries last sent, the one copy while nothing is
    // pending; latest_ the entries made outside a batch, only until they are
    // all sent, and temp_timelineEvents_ a batch's copy while it is open
    // (thousands of timelines sit idle with neither).
    std::unique_ptr<Entries> latest_;
    bool unpublished_ = false;
    bool publishing_ = false;
    std::unique_ptr<Entries> temp_timelineEvents_;
    // The caller holds mutex_.
    Entries& latestLocked();
    TimelineConversationRef storedConversation_;
    platform::Cancellable messageReloadToken_;
    // The read-state subscription of each listed message that was unread
    // when it joined the list, by the message (the weak reference tells a
    // message from a later one at the same address).
    struct MessageStateToken {
        std::weak_ptr<framework::VelistoMessageModel> message;
        platform::Cancellable token;
    };
    using MessageStateTokens = std::unordered_map<const framework::VelistoMessageModel*, MessageStateToken>;
    MessageStateTokens messageStateTokens_;
    // The list last observed: a list that only adds to it (a message
    // arriving) is only looked at past its end.
    std::vector<const framework::VelistoMessageModel*> observedMessages_;
};

}  // namespace app
