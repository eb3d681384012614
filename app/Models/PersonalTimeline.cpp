#include "app/Models/PersonalTimeline.h"

#include <algorithm>
#include <cmath>

namespace app {

PersonalTimeline::PersonalTimeline(std::shared_ptr<framework::Contact> contact)
    : contact_(std::move(contact)), identifier_(contact_->uniqueIdentifier()) {
    beginUpdates();
}

void PersonalTimeline::beginUpdates() {
    std::lock_guard lock(mutex_);
    if (!temp_timelineEvents_) temp_timelineEvents_ = events_.value();
}

void PersonalTimeline::endUpdates() {
    std::optional<Entries> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(temp_timelineEvents_);
    }
    if (pending) events_.send(*pending);
}

bool PersonalTimeline::inBatch() const {
    std::lock_guard lock(mutex_);
    return temp_timelineEvents_.has_value();
}

template <class F>
void PersonalTimeline::changeEntries(F&& change) {
    std::optional<Entries> publish;
    {
        std::lock_guard lock(mutex_);
        if (temp_timelineEvents_) {
            change(*temp_timelineEvents_);
            return;
        }
        Entries entries = events_.value();
        change(entries);
        publish = std::move(entries);
    }
    events_.send(*publish);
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

TimelineConversationRef PersonalTimeline::conversation() const {
    std::lock_guard lock(mutex_);
    return storedConversation_;
}

void PersonalTimeline::setStoredConversation(TimelineConversationRef conversation) {
    const std::size_t messages = conversation ? conversationMessageCount(*conversation).value_or(0) : 0;
    {
        std::lock_guard lock(mutex_);
        storedConversation_ = std::move(conversation);
    }
    changeEntries([messages](Entries& entries) { entries.messages = messages; });
}

std::optional<CallItem::Clock::time_point> PersonalTimeline::mostRecentEvent() const {
    const Entries entries = timelineEvents();
    std::optional<CallItem::Clock::time_point> newest;
    auto consider = [&newest](std::optional<CallItem::Clock::time_point> date) {
        if (date && (!newest || *date > *newest)) newest = date;
    };
    for (const auto& call : entries.calls) consider(call->callDate);
    for (const auto& voicemail : entries.voicemails) consider(voicemail->time);
    if (auto held = conversation()) consider(conversationLatestMessageDate(*held));
    return newest;
}

PersonalTimeline::BadgeInfo PersonalTimeline::calculateBadgecount() {
    const Entries entries = timelineEvents();
    BadgeInfo info;
    if (auto held = conversation()) info.messages = conversationUnreadMessageCount(*held);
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
    if (!(info == badgeCount_.value())) badgeCount_.send(info);
    return info;
}

}  // namespace app
