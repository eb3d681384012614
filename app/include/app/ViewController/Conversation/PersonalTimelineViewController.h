#pragma once
// The conversation screen of one contact: the contact's timeline as a list
// of bubbles, oldest first, titled with the contact's name. It follows the
// timeline's published bubbles: each new list is shown at once, and the
// list scrolls to the newest bubble when it was empty or its newest bubble
// changed; coming back to the foreground shows the list again. Main thread.

#include <vector>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/ViewController/BubbleCollectionViewController.h"
#include "platform/Cancellable.h"

namespace app {

class PersonalTimelineViewController : public BubbleCollectionViewController {
    Q_OBJECT
public:
    explicit PersonalTimelineViewController(FilterablePersonalTimeline::Ptr timeline, QWidget* parent = nullptr);

    const FilterablePersonalTimeline::Ptr& timeline() const { return timeline_; }
    // The tab bar stays hidden while this screen is on a stack.
    bool hidesBottomBarWhenPushed() const { return true; }

    // Shows the timeline's current bubbles; scrolls to the newest when asked.
    void updateDatasource(bool scrollToBottomAfterReloading);

protected:
    void viewDidLoad() override;

private:
    FilterablePersonalTimeline::Ptr timeline_;
    std::vector<platform::Cancellable> timelineTokens_;
};

}  // namespace app
