#pragma once
// The actions of a contact's bubble in the history list, with the
// services they reach. installTimelineBubbleActions() hands them to the
// filterable timelines; the launch calls it once, screen tests with fakes.
//
// In this order:
// 1. show history (click, right click; runs without a menu): the contact's
//    conversation, in place or in its open window;
// 2. show history in a new window (right click);
// 3. contact info (right click): the conversation with the contact detail;
// 4. mark all as read (right click): calls, messages and voicemails, then
//    the list reloads;
// 5. copy number (right click) and 6. call the number (right click,
//    double click; runs without a menu): the newest entry's display number
//    when it is a call, else the contact's best number; both left out
//    without a number;
// 7. delete (right click, red): every entry of the timeline on the server.
// 1-3 open through the navigation coordinator of the presenting history
// list; from any other screen they do nothing and report nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Util/Extensions/EntryBubbleActionMakers.h"
#include "framework/DazErer/MessageAction.h"

namespace app {

struct TimelineActionServices : EntryActionServices {
    // Opens the timeline from the presenting screen (window option 1 or 3,
    // with or without the contact detail); false when `from` is no history
    // list.
    std::function<bool(const FilterablePersonalTimeline::Ptr&, unsigned options, bool contactDetail, QWidget* from)>
        showDetail;
    // Whether the program opens several windows (action 2).
    bool supportsMultipleWindows = true;
};

std::vector<std::shared_ptr<framework::MessageAction>> timelineBubbleActions(const FilterablePersonalTimeline::Ptr& timeline,
                                                                             const TimelineActionServices& services);
void installTimelineBubbleActions(TimelineActionServices services);

}  // namespace app
