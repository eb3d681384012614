#include "app/Models/FilterablePersonalTimeline.h"

#include <algorithm>
#include <map>

#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

framework::Date timelineDate(const std::optional<TimelineEvent::Date>& date) {
    if (!date) return framework::Date::distantPast();
    return framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(date->time_since_epoch()).count());
}

}  // namespace

std::optional<TimelineEvent::Date> TimelineEvent::date() const {
    struct Visitor {
        std::optional<Date> operator()(const CallItem::Ptr& call) const {
            return call ? std::optional<Date>(call->callDate) : std::nullopt;
        }
        std::optional<Date> operator()(const std::shared_ptr<framework::VelistoMessageModel>& message) const {
            return message ? message->creationDate() : std::nullopt;
        }
        std::optional<Date> operator()(const QVVoiceMail::Ptr& voicemail) const {
            return voicemail ? voicemail->time : std::nullopt;
        }
    };
    return std::visit(Visitor{}, entry);
}

namespace {

bool selects(PersonalTimelineFilter filter, PersonalTimelineFilterByType own) {
    return filter.byType == PersonalTimelineFilterByType::all || filter.byType == own;
}
bool missedOnly(PersonalTimelineFilter filter) { return filter.byState == PersonalTimelineFilterByState::verpasst; }

bool passesCall(const CallItem& call, PersonalTimelineFilter filter) {
    return selects(filter, PersonalTimelineFilterByType::calls) &&
           (!missedOnly(filter) || call.status == CallItem::Status::missed);
}
bool passesMessage(const framework::VelistoMessageModel& message, PersonalTimelineFilter filter) {
    return selects(filter, PersonalTimelineFilterByType::messages) &&
           (!missedOnly(filter) || (!message.outgoing() && message.state() != dazererkit::MessageStateModel::read));
}
bool passesVoicemail(const QVVoiceMail& voicemail, PersonalTimelineFilter filter) {
    return selects(filter, PersonalTimelineFilterByType::voicemails) && (!missedOnly(filter) || voicemail.unread());
}

}  // namespace

bool passes(const TimelineEvent& event, PersonalTimelineFilter filter) {
    if (const auto* call = std::get_if<CallItem::Ptr>(&event.entry)) return *call && passesCall(**call, filter);
    if (const auto* message = std::get_if<std::shared_ptr<framework::VelistoMessageModel>>(&event.entry))
        return *message && passesMessage(**message, filter);
    const auto& voicemail = std::get<QVVoiceMail::Ptr>(event.entry);
    return voicemail && passesVoicemail(*voicemail, filter);
}

// What the view computes, shared with its subscription to the timeline's
// entries (which holds it weakly). One recursive lock orders every
// recomputation with its publication; readers on the publishing thread may
// read back.
struct FilterablePersonalTimeline::Core {
    std::weak_ptr<PersonalTimeline> timeline;
    mutable std::recursive_mutex mutex;
    PersonalTimelineFilter filter;
    PersonalTimeline::Entries entries;  // the last published ones
    std::optional<TimelineEvent> mostRecent;
    platform::CurrentValueSubject<PersonalTimelineFilter> filterSubject{PersonalTimelineFilter{}};
    platform::CurrentValueSubject<framework::Date> lastDate{framework::Date::distantPast()};
    framework::Date lastDateValue = framework::Date::distantPast();  // what lastDate holds, read without its lock
    platform::CurrentValueSubject<BubbleList> uiList{BubbleList{}};  // written on the main queue only
    std::uint64_t uiListGeneration = 0;
    platform::Cancellable entriesToken;

    // Under `mutex`: the messages of the timeline's conversation, none
    // while it has no loaded ones.
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> conversationMessages() const {
        if (entries.messages == 0) return {};
        auto held = timeline.lock();
        auto conversation = held ? held->conversation() : nullptr;
        auto messages = conversation ? conversation->messages() : std::nullopt;
        return messages ? *messages : std::vector<std::shared_ptr<framework::VelistoMessageModel>>{};
    }

    // Under `mutex`. Visits calls, messages, voicemails in that order: a
    // later entry with an equal date wins, as it would end a stable
    // ascending sort; an entry without a date sorts as the oldest.
    void calculate() {
        const CallItem::Ptr* newestCall = nullptr;
        std::shared_ptr<framework::VelistoMessageModel> newestMessage;
        const QVVoiceMail::Ptr* newestVoicemail = nullptr;
        std::optional<TimelineEvent::Date> newestDate;
        bool found = false;
        auto later = [&](const std::optional<TimelineEvent::Date>& date) {
            if (found && !(date >= newestDate)) return false;
            found = true;
            newestDate = date;
            return true;
        };
        for (const auto& call : entries.calls)
            if (call && passesCall(*call, filter) && later(call->callDate)) newestCall = &call;
        const auto messages = conversationMessages();
        for (const auto& message : messages)
            if (message && passesMessage(*message, filter) && later(message->creationDate())) {
                newestMessage = message;
                newestCall = nullptr;
            }
        for (const auto& voicemail : entries.voicemails)
            if (voicemail && passesVoicemail(*voicemail, filter) && later(voicemail->time)) newestVoicemail = &voicemail;
        if (newestVoicemail) mostRecent = TimelineEvent{*newestVoicemail};
        else if (newestMessage) mostRecent = TimelineEvent{std::move(newestMessage)};
        else if (newestCall) mostRecent = TimelineEvent{*newestCall};
        else mostRecent.reset();
        const auto date = timelineDate(newestDate);
        if (!(lastDateValue == date)) {
            lastDateValue = date;
            lastDate.send(date);
        }
        publishUIList(calculateUIList(entries, filter, messages));
    }

    // Under `mutex`. The list goes out on the main queue; one computed
    // later wins over an earlier one still queued.
    void publishUIList(BubbleList list) {
        const std::uint64_t generation = ++uiListGeneration;
        std::weak_ptr<Core> weak = self;
        platform::MainQueue::async([weak, generation, list = std::move(list)] {
            auto core = weak.lock();
            if (!core) return;
            {
                std::lock_guard lock(core->mutex);
                if (generation != core->uiListGeneration) return;
            }
            core->uiList.send(list);
        });
    }
    std::weak_ptr<Core> self;
};

FilterablePersonalTimeline::BubbleList FilterablePersonalTimeline::calculateUIList(
    const PersonalTimeline::Entries& events, PersonalTimelineFilter filter,
    const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages) {
    BubbleList list;
    list.reserve(events.calls.size() + messages.size() + events.voicemails.size());
    for (const auto& call : events.calls)
        if (call && passesCall(*call, filter)) list.push_back(call);
    for (const auto& message : messages)
        if (message && passesMessage(*message, filter)) list.push_back(ChatMessageBubble::make(message));
    for (const auto& voicemail : events.voicemails)
        if (voicemail && passesVoicemail(*voicemail, filter)) list.push_back(voicemail);
    // Dated entries by date, undated ones after them: a total order, so the
    // stable sort keeps equal dates in the order calls, messages, voicemails.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const auto da = a->date(), db = b->date();
        if (!da || !db) return da.has_value() && !db.has_value();
        return *da < *db;
    });
    return list;
}

FilterablePersonalTimeline::FilterablePersonalTimeline(PersonalTimeline::Ptr timeline)
    : personalTimeline_(std::move(timeline)), core_(std::make_shared<Core>()) {
    core_->timeline = personalTimeline_;
    core_->self = core_;
    std::weak_ptr<Core> weak = core_;
    core_->entriesToken = personalTimeline_->timelineEventsPublisher().subscribe([weak](const PersonalTimeline::Entries& entries) {
        auto core = weak.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        core->entries = entries;
        core->calculate();
    });
}

FilterablePersonalTimeline::~FilterablePersonalTimeline() = default;

FilterablePersonalTimeline::Ptr FilterablePersonalTimeline::cached(const PersonalTimeline::Ptr& timeline) {
    static std::mutex lock;
    static std::map<const PersonalTimeline*, Ptr> table;
    if (!timeline) return nullptr;
    std::lock_guard guard(lock);
    auto& entry = table[timeline.get()];
    if (!entry) entry = std::make_shared<FilterablePersonalTimeline>(timeline);
    return entry;
}

PersonalTimelineFilter FilterablePersonalTimeline::currentFilter() const {
    std::lock_guard lock(core_->mutex);
    return core_->filter;
}

void FilterablePersonalTimeline::setCurrentFilter(PersonalTimelineFilter filter) {
    std::lock_guard lock(core_->mutex);
    core_->filterSubject.send(filter);
    core_->filter = filter;
    core_->calculate();
}

FilterablePersonalTimeline::Filtered FilterablePersonalTimeline::applyFilter(PersonalTimelineFilter filter) {
    std::lock_guard lock(core_->mutex);
    if (!(core_->filter == filter)) setCurrentFilter(filter);
    return {core_->lastDateValue, core_->mostRecent.has_value()};
}

platform::Publisher<PersonalTimelineFilter> FilterablePersonalTimeline::currentFilterPublisher() const {
    return core_->filterSubject.publisher();
}

std::optional<TimelineEvent> FilterablePersonalTimeline::mostRecentEvent() const {
    std::lock_guard lock(core_->mutex);
    return core_->mostRecent;
}

framework::Date FilterablePersonalTimeline::lastDate() const { return core_->lastDate.value(); }

FilterablePersonalTimeline::BubbleList FilterablePersonalTimeline::uiList() const { return core_->uiList.value(); }

platform::Publisher<FilterablePersonalTimeline::BubbleList> FilterablePersonalTimeline::uiListPublisher() const {
    return core_->uiList.publisher();
}

platform::Publisher<framework::Date> FilterablePersonalTimeline::lastDatePublisher() const {
    return core_->lastDate.publisher();
}

}  // namespace app
