#include "app/Models/PersonalTimeline.h"
#include "app/Models/PersonalTimeline/DropFirst.h"
#include "app/Models/PersonalTimeline/TimelineBadgeBatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "platform/MainQueue.h"
#include "platform/PassthroughSubject.h"

namespace app {

namespace {

using Throttle = qvrsimpleui::SimpleThrotteler;

framework::Date dateOf(const std::optional<CallItem::Clock::time_point>& date) {
    if (!date) return framework::Date::distantPast();
    return framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(date->time_since_epoch()).count());
}

bool unreadIncoming(const framework::VelistoMessageModel& message) {
    return !message.outgoing() && message.state() != dazererkit::MessageStateModel::read;
}

std::chrono::steady_clock::duration secondsOf(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Lives to the end of the process: what subscribed to it may be released
// during the process's exit.
platform::PassthroughSubject<const PersonalTimeline*>& badgeChanges() {
    static auto* subject = new platform::PassthroughSubject<const PersonalTimeline*>();
    return *subject;
}

// Lives to the end of the process as well.
platform::PassthroughSubject<const PersonalTimeline*>& contactChanges() {
    static auto* subject = new platform::PassthroughSubject<const PersonalTimeline*>();
    return *subject;
}

// Lives to the end of the process as well.
platform::PassthroughSubject<PersonalTimeline::EntriesChange>& entriesChanges() {
    static auto* subject = new platform::PassthroughSubject<PersonalTimeline::EntriesChange>();
    return *subject;
}

}  // namespace

platform::Publisher<const PersonalTimeline*> PersonalTimeline::badgeChangesPublisher() {
    return badgeChanges().publisher();
}

platform::Publisher<const PersonalTimeline*> PersonalTimeline::contactChangesPublisher() {
    return contactChanges().publisher();
}

platform::Publisher<PersonalTimeline::EntriesChange> PersonalTimeline::entriesChangesPublisher() {
    return entriesChanges().publisher();
}

// What subscriptions and deferred work hold instead of the timeline: it
// gives a strong reference while the timeline lives (and is owned by a
// shared_ptr), none once its destruction has begun.
struct PersonalTimeline::Anchor {
    explicit Anchor(PersonalTimeline* owner) : self(owner) {}
    std::mutex mutex;
    PersonalTimeline* self;
    PersonalTimeline::Ptr lock() {
        std::lock_guard guard(mutex);
        return self ? self->weak_from_this().lock() : nullptr;
    }
    void release() {
        std::lock_guard guard(mutex);
        self = nullptr;
    }
};

PersonalTimeline::PersonalTimeline(std::shared_ptr<framework::Contact> contact,
                                   std::shared_ptr<PersonalTimelineServices> services)
    : contact_(std::move(contact)),
      identifier_(contact_->uniqueIdentifier()),
      services_(services ? std::move(services) : PersonalTimelineServices::current()),
      anchor_(std::make_shared<Anchor>(this)) {
    beginUpdates();
    // The service layer's generation closes the first batch itself and so
    // withdraws this end.
    auto end = platform::MainQueue::cancellableAsyncAfter(secondsOf(kFirstBatchSeconds), [anchor = anchor_] {
        if (auto self = anchor->lock()) self->endUpdates();
    });
    std::lock_guard lock(mutex_);
    firstBatchEnd_ = std::move(end);
}

PersonalTimeline::~PersonalTimeline() { anchor_->release(); }

qvlogging::Logger& PersonalTimeline::log() const { return *qvlogging::LoggerProvider::shared(); }

std::string PersonalTimeline::logPrefix() {
    const auto held = conversation();
    return "⁉️" + (held ? held->userId() : std::string("?"));
}

std::shared_ptr<framework::Contact> PersonalTimeline::contact() const {
    std::lock_guard lock(contactMutex_);
    return contact_;
}

std::string PersonalTimeline::identifier() const {
    std::lock_guard lock(contactMutex_);
    return identifier_;
}

bool PersonalTimeline::hasIdentifier(std::string_view identifier) const {
    std::lock_guard lock(contactMutex_);
    return identifier_ == identifier;
}

void PersonalTimeline::changeContact(std::shared_ptr<framework::Contact> contact) {
    if (!contact) return;
    auto identifier = contact->uniqueIdentifier();
    std::shared_ptr<framework::Contact> previous;  // let go outside the lock
    {
        std::lock_guard lock(contactMutex_);
        if (contact_ == contact) return;
        previous = std::exchange(contact_, std::move(contact));
        identifier_ = std::move(identifier);
    }
    // The old contact's conversation and its date are not the new one's:
    // the next reading resolves the new contact's.
    platform::Cancellable followed;
    {
        std::lock_guard lock(mutex_);
        storedConversation_ = nullptr;
        followed = std::move(messageReloadToken_);
    }
    followed.cancel();
    setLastOutgingMessage(framework::Date::distantPast());
    log().info([&] { return "timeline of " + previous->uniqueIdentifier() + " now " + this->identifier(); });
    contactChanges().send(this);
}

// --- entries and batches -------------------------------------------------------

void PersonalTimeline::beginUpdates() {
    {
        std::lock_guard lock(mutex_);
        if (temp_timelineEvents_) return;
    }
    log().info([&] { return logPrefix() + " beginUpdates()"; });
    std::lock_guard lock(mutex_);
    if (!temp_timelineEvents_) temp_timelineEvents_ = std::make_unique<Entries>(latest_ ? *latest_ : events_.value());
}

void PersonalTimeline::endUpdates() {
    platform::Cancellable firstBatchEnd;
    {
        std::lock_guard lock(mutex_);
        if (!temp_timelineEvents_) return;
        latest_ = std::move(temp_timelineEvents_);
        unpublished_ = true;
        firstBatchEnd = std::move(firstBatchEnd_);
    }
    firstBatchEnd.cancel();
    log().info([&] { return logPrefix() + " endUpdates()"; });
    publishLatest();
}

bool PersonalTimeline::inBatch() const {
    std::lock_guard lock(mutex_);
    return temp_timelineEvents_ != nullptr;
}

template <class F>
void PersonalTimeline::changeEntries(F&& change) {
    {
        std::lock_guard lock(mutex_);
        if (temp_timelineEvents_) {
            change(*temp_timelineEvents_);
            return;
        }
        change(latestLocked());
        unpublished_ = true;
    }
    publishLatest();
}

// Changes come from several threads (calls from the service layer, messages
// from the chat's queue): two threads each sending the entries they made
// could deliver them in the reverse order, leaving subscribers (and the
// subject's value) with the older entries. One thread at a time publishes,
// always the latest entries, until none is left unpublished; a change made
// meanwhile is sent by the publishing thread. No lock is held while
// subscribers run: they take their own locks and call back into timelines.
void PersonalTimeline::publishLatest() {
    {
        std::lock_guard lock(mutex_);
        if (publishing_) return;
        publishing_ = true;
    }
    for (;;) {
        Entries entries;
        {
            std::lock_guard lock(mutex_);
            if (!unpublished_) {
                // All sent: events_ holds the same entries.
                latest_.reset();
                publishing_ = false;
                return;
            }
            unpublished_ = false;
            entries = *latest_;
        }
        events_.send(entries);
        entriesChanges().send(EntriesChange{this, &entries});
        entriesPublished(entries);
    }
}

PersonalTimeline::Entries PersonalTimeline::timelineEvents() const {
    std::lock_guard lock(mutex_);
    return latest_ ? *latest_ : events_.value();
}

framework::Date PersonalTimeline::lastOutgingMessage() const {
    std::lock_guard lock(mutex_);
    return lastOutgingMessageDate_;
}

platform::Publisher<framework::Date> PersonalTimeline::lastOutgingMessagePublisher() const {
    std::lock_guard lock(mutex_);
    if (!lastOutgingMessage_) lastOutgingMessage_.emplace(lastOutgingMessageDate_);
    return lastOutgingMessage_->publisher();
}

void PersonalTimeline::setLastOutgingMessage(framework::Date date) {
    std::optional<platform::CurrentValueSubject<framework::Date>> followed;
    {
        std::lock_guard lock(mutex_);
        lastOutgingMessageDate_ = date;
        followed = lastOutgingMessage_;
    }
    if (followed) followed->send(date);
}

PersonalTimeline::Entries& PersonalTimeline::latestLocked() {
    // While latest_ is unset every change was sent, so events_ is current.
    if (!latest_) latest_ = std::make_unique<Entries>(events_.value());
    return *latest_;
}

void PersonalTimeline::add(const CallItem::Ptr& call) {
    changeEntries([&](Entries& entries) {
        std::erase_if(entries.calls, [&](const CallItem::Ptr& held) { return held->id == call->id; });
        entries.calls.push_back(call);
    });
}

void PersonalTimeline::add(const QVVoiceMail::Ptr& voicemail) {
    changeEntries([&](Entries& entries) {
        std::erase_if(entries.voicemails, [&](const QVVoiceMail::Ptr& held) { return held->id == voicemail->id; });
        entries.voicemails.push_back(voicemail);
    });
}

void PersonalTimeline::clearCallsAndVoicemails() {
    changeEntries([](Entries& entries) {
        entries.calls.clear();
        entries.voicemails.clear();
    });
}

void PersonalTimeline::setMessages(std::vector<MessagePtr> messages) {
    changeEntries([&](Entries& entries) { entries.messages = std::move(messages); });
}

// --- the conversation ------------------------------------------------------------

TimelineConversationRef PersonalTimeline::storedConversation() const {
    std::lock_guard lock(mutex_);
    return storedConversation_;
}

bool PersonalTimeline::hasConversation() const { return !services_->isChatDisabled() && storedConversation(); }

TimelineConversationRef PersonalTimeline::conversation() {
    if (services_->isChatDisabled()) return nullptr;
    if (auto held = storedConversation()) {
        if (auto self = anchor_->lock()) held->setDelegate(self);
        return held;
    }
    const auto user = contact()->imUser();
    if (!user) return nullptr;
    auto found = services_->conversation(*user);
    if (!found) return nullptr;  // asked again at the next reading
    found->setUserId(*user);
    if (auto self = anchor_->lock()) found->setDelegate(self);
    setStoredConversation(found);
    return found;
}

void PersonalTimeline::setStoredConversation(TimelineConversationRef conversation) {
    TimelineConversationRef previous;
    {
        std::lock_guard lock(mutex_);
        previous = storedConversation_;
        storedConversation_ = conversation;
    }
    const auto messages = conversation ? conversation->messages() : std::nullopt;
    setMessages(messages.value_or(std::vector<MessagePtr>{}));
    if (!conversation || previous == conversation) return;
    setupMessageObservation(conversation);
}

void PersonalTimeline::setupMessageObservation(const TimelineConversationRef& conversation) {
    log().info([&] { return "⁉️" + conversation->userId() + " update token for " + identifier(); });
    auto token = dropFirst(conversation->messagesPublisher().publisher()).subscribe(
        [anchor = anchor_](const std::optional<framework::UserConversationModel::MessageList>& list) {
            auto self = anchor->lock();
            if (!self) return;
            self->log().info(
                [&] { return self->logPrefix() + " " + (list ? std::to_string(list->size()) : std::string("-1")); });
            if (list && !list->empty() && list->back() && list->back()->outgoing())
                self->setLastOutgingMessage(dateOf(list->back()->creationDate()));
            self->setMessages(list.value_or(std::vector<MessagePtr>{}));
        });
    std::lock_guard lock(mutex_);
    messageReloadToken_ = std::move(token);
}

framework::Date PersonalTimeline::latestMessageDate() {
    const auto held = conversation();
    const auto messages = held ? held->messages() : std::nullopt;
    if (!messages || messages->empty() || !messages->back()) return framework::Date::distantPast();
    return dateOf(messages->back()->creationDate());
}

// --- observations ----------------------------------------------------------------

// Called by the publishing thread after each send instead of through a
// subscription of the timeline's own: with thousands of partners, a
// subscription each weighed more than the entries it watched.
void PersonalTimeline::entriesPublished(const Entries& entries) {
    log().info([&] { return logPrefix() + " update TimelineEvents " + std::to_string(entries.messages.size()); });
    updateBadgeCount(true);
    observeMessageStates(entries.messages);
}

void PersonalTimeline::observeMessageStates(const std::vector<MessagePtr>& messages) {
    std::vector<const framework::VelistoMessageModel*> shown;
    shown.reserve(messages.size());
    for (const auto& message : messages) shown.push_back(message.get());
    // A burst publishes the growing list once per message, each older page
    // of a long conversation the list with the page merged in, and a change
    // to a listed message the list again: subscribing to every unread
    // message each time made each of them quadratic. A message keeps its
    // subscription while it stays listed; only the messages new to the list
    // are subscribed to, and those no longer listed are cancelled.
    MessageStateTokens previous;  // cancelled after the lock is released
    std::size_t from = 0;
    {
        std::lock_guard lock(mutex_);
        const auto& observed = observedMessages_;
        if (shown.size() >= observed.size() && std::equal(observed.begin(), observed.end(), shown.begin()))
            from = observed.size();
        else
            previous.swap(messageStateTokens_);
    }
    const bool extends = from > 0 || previous.empty();
    MessageStateTokens kept;
    if (!extends) kept.reserve(previous.size());
    std::vector<std::pair<const framework::VelistoMessageModel*, MessageStateToken>> made;
    for (std::size_t index = from; index < messages.size(); ++index) {
        const auto& message = messages[index];
        if (!message) continue;
        if (!extends) {
            if (auto held = previous.find(message.get()); held != previous.end()) {
                if (held->second.message.lock() == message) {
                    kept.insert(previous.extract(held));
                    continue;
                }
            }
        }
        if (!unreadIncoming(*message)) continue;
        made.emplace_back(message.get(),
                          MessageStateToken{message, dropFirst(message->observableState().publisher())
                                                         .receiveOnMain()
                                                         .subscribe([anchor = anchor_](const std::optional<
                                                                                       dazererkit::MessageStateModel>&) {
                                                             if (auto self = anchor->lock())
                                                                 self->scheduleMessageStateReload();
                                                         })});
    }
    log().verbose([&] {
        return logPrefix() + " observes " + std::to_string(made.size()) + " new of " + std::to_string(messages.size()) +
               " messages";
    });
    std::lock_guard lock(mutex_);
    if (!extends) messageStateTokens_ = std::move(kept);
    for (auto& [key, token] : made) messageStateTokens_.insert_or_assign(key, std::move(token));
    observedMessages_ = std::move(shown);
}

// --- unread counts -----------------------------------------------------------------

void PersonalTimeline::scheduleMessageStateReload() {
    Throttle::throttle({kMessageStateThrottleKey, contact()->imUser().value_or("?")}, kMessageStateThrottleSeconds,
                       {Throttle::ActionTime::atEnd}, [anchor = anchor_] {
                           if (auto self = anchor->lock()) self->updateBadgeCount(false);
                       });
}

void PersonalTimeline::updateBadgeCount(bool onlyUpdateOwnBadgeCount) {
    if (auto self = anchor_->lock()) TimelineBadgeBatch::shared().request(self, !onlyUpdateOwnBadgeCount);
}

PersonalTimeline::BadgeInfo PersonalTimeline::calculateBadgecount() {
    BadgeInfo info;
    if (auto held = conversation()) info.messages = conversationUnreadMessageCount(*held);
    const Entries entries = timelineEvents();
    auto calls = entries.calls;
    std::stable_sort(calls.begin(), calls.end(),
                     [](const CallItem::Ptr& a, const CallItem::Ptr& b) { return a->callDate > b->callDate; });
    for (const auto& call : calls) {
        // Missed calls older than the newest connected call do not count.
        if (call->duration != 0 || std::isnan(call->duration)) break;
        if (call->status == CallItem::Status::missed && !call->read()) ++info.calls;
    }
    for (const auto& voicemail : entries.voicemails) {
        if (voicemail->unread()) ++info.voiceMails;
    }
    info.total = info.messages + info.calls + info.voiceMails;
    if (info.total > 0)
        log().info([&] {
            return "Badge for " + contact()->displayName() + " (m:" + std::to_string(info.messages) +
                   " c:" + std::to_string(info.calls) + " v:" + std::to_string(info.voiceMails) + ")";
        });
    if (info == badgeCount_.value()) return info;
    platform::MainQueue::async([anchor = anchor_, info] {
        auto self = anchor->lock();
        if (!self) return;
        self->log().info([&] { return "update Badge to " + std::to_string(info.total); });
        self->badgeCount_.send(info);
        badgeChanges().send(self.get());
    });
    return info;
}

std::optional<CallItem::Clock::time_point> PersonalTimeline::mostRecentEvent() const {
    const Entries entries = timelineEvents();
    std::optional<CallItem::Clock::time_point> newest;
    auto consider = [&newest](std::optional<CallItem::Clock::time_point> date) {
        if (date && (!newest || *date > *newest)) newest = date;
    };
    for (const auto& call : entries.calls) consider(call->callDate);
    for (const auto& voicemail : entries.voicemails) consider(voicemail->time);
    for (const auto& message : entries.messages)
        if (message) consider(message->creationDateNonOpt());
    return newest;
}

}  // namespace app
