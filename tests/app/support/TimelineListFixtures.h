#pragma once
// Timelines for the timeline list's tests and benchmark: one contact each,
// with calls at given minutes of a fixed day, published outside a batch.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TimelineConversations.h"
#include "app/Models/CallItem.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/QVVoiceMail.h"

namespace apptest {

using TimelineClock = std::chrono::system_clock;

// 2024-03-01 00:00 UTC plus `minutes`.
inline TimelineClock::time_point dayAt(int minutes) {
    return TimelineClock::time_point(std::chrono::sys_days(std::chrono::year(2024) / 3 / 1)) + std::chrono::minutes(minutes);
}

// A call whose display number is given, so no number formatting is asked.
inline app::CallItem::Ptr timelineCall(const std::string& id, TimelineClock::time_point date,
                                       app::CallItem::Status status = app::CallItem::Status::incoming) {
    return std::make_shared<app::CallItem>(id, status, "Caller " + id, 30.0, "0301" + id, date, std::nullopt,
                                           std::nullopt, false, false, false, "0301" + id);
}

inline app::QVVoiceMail::Ptr timelineVoicemail(std::int64_t id, std::optional<TimelineClock::time_point> date,
                                               bool unread = true) {
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = id;
    voicemail->time = date;
    voicemail->setUnread(unread);
    return voicemail;
}

// A timeline of `user` holding the calls, published.
inline app::PersonalTimeline::Ptr timelineWith(const std::string& user, const std::vector<app::CallItem::Ptr>& calls,
                                               const std::vector<app::QVVoiceMail::Ptr>& voicemails = {}) {
    auto timeline = std::make_shared<app::PersonalTimeline>(std::make_shared<ChatPartner>(user));
    for (const auto& call : calls) timeline->add(call);
    for (const auto& voicemail : voicemails) timeline->add(voicemail);
    timeline->endUpdates();
    return timeline;
}

}  // namespace apptest
