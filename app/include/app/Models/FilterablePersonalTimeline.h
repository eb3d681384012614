#pragma once
// The filtered view of one contact's timeline that the conversation screen
// shows. One per timeline for the life of the process, made on first use.
// Threads: any (the table takes its own lock).

#include <memory>

#include "app/Models/PersonalTimeline.h"

namespace app {

class FilterablePersonalTimeline {
public:
    using Ptr = std::shared_ptr<FilterablePersonalTimeline>;

    explicit FilterablePersonalTimeline(PersonalTimeline::Ptr timeline) : personalTimeline_(std::move(timeline)) {}

    // The filterable timeline kept for `timeline` (made and kept on first use).
    static Ptr cached(const PersonalTimeline::Ptr& timeline);

    const PersonalTimeline::Ptr& personalTimeline() const { return personalTimeline_; }
    const std::shared_ptr<framework::Contact>& contact() const { return personalTimeline_->contact(); }

private:
    PersonalTimeline::Ptr personalTimeline_;
};

}  // namespace app
