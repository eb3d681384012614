#pragma once
// The filtered view of one contact's timeline that the conversation screen
// shows. One per timeline for the life of the process, made on first use.
//
// `uiList` is the timeline's entries as bubbles, oldest first: its calls,
// then its voicemails, sorted together by date with a stable sort (entries
// without a date last, in that order). It follows the timeline's published
// entries and is published on the main queue.
// Threads: any (the table takes its own lock); uiList is read and observed
// on the main thread.

#include <memory>
#include <vector>

#include "app/Models/PersonalTimeline.h"
#include "framework/DazErer/BubbleItem.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"

namespace app {

class FilterablePersonalTimeline : public std::enable_shared_from_this<FilterablePersonalTimeline> {
public:
    using Ptr = std::shared_ptr<FilterablePersonalTimeline>;
    using BubbleList = std::vector<std::shared_ptr<framework::BubbleItem>>;

    explicit FilterablePersonalTimeline(PersonalTimeline::Ptr timeline) : personalTimeline_(std::move(timeline)) {}

    // The filterable timeline kept for `timeline` (made and kept on first use).
    static Ptr cached(const PersonalTimeline::Ptr& timeline);

    const PersonalTimeline::Ptr& personalTimeline() const { return personalTimeline_; }
    const std::shared_ptr<framework::Contact>& contact() const { return personalTimeline_->contact(); }

    BubbleList uiList() const { return uiList_.value(); }
    // The current list at once, then every new one (main queue).
    platform::Publisher<BubbleList> uiListPublisher() const { return uiList_.publisher(); }
    // The bubbles of a timeline's entries, in the order above.
    static BubbleList calculateUIList(const PersonalTimeline::Entries& events);

private:
    void setupObservations();

    PersonalTimeline::Ptr personalTimeline_;
    platform::CurrentValueSubject<BubbleList> uiList_{BubbleList{}};
    platform::Cancellable token_;
};

}  // namespace app
