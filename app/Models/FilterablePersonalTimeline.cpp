#include "app/Models/FilterablePersonalTimeline.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/MainQueue.h"

namespace app {

FilterablePersonalTimeline::Ptr FilterablePersonalTimeline::cached(const PersonalTimeline::Ptr& timeline) {
    static std::mutex lock;
    static std::map<const PersonalTimeline*, Ptr> table;
    if (!timeline) return nullptr;
    Ptr made;
    {
        std::lock_guard guard(lock);
        auto& entry = table[timeline.get()];
        if (entry) return entry;
        entry = made = std::make_shared<FilterablePersonalTimeline>(timeline);
    }
    made->setupObservations();
    return made;
}

void FilterablePersonalTimeline::setupObservations() {
    std::weak_ptr<FilterablePersonalTimeline> weak = weak_from_this();
    token_ = personalTimeline_->timelineEventsPublisher().subscribe([weak](const PersonalTimeline::Entries& events) {
        auto list = calculateUIList(events);
        platform::MainQueue::async([weak, list = std::move(list)] {
            if (auto self = weak.lock()) self->uiList_.send(list);
        });
    });
}

FilterablePersonalTimeline::BubbleList FilterablePersonalTimeline::calculateUIList(const PersonalTimeline::Entries& events) {
    BubbleList list;
    list.reserve(events.calls.size() + events.voicemails.size());
    for (const auto& call : events.calls)
        if (call) list.push_back(call);
    for (const auto& voicemail : events.voicemails)
        if (voicemail) list.push_back(voicemail);
    // Dated entries by date; undated ones after them (a total order, so the
    // stable sort keeps equal dates in the order calls, voicemails).
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const auto da = a->date(), db = b->date();
        if (!da || !db) return da.has_value() && !db.has_value();
        return *da < *db;
    });
    return list;
}

}  // namespace app
