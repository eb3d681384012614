#pragma once
// The activity that asks for a contact's conversation window, and the two
// contact screens the navigation opens. Main thread for the screens.

#include "app/Models/FilterablePersonalTimeline.h"
#include "app/ViewController/Conversation/View/PersonalTimelineViewController.h"
#include "app/ViewController/Kontakte/View/ContactDetailTableViewController.h"
#include "uikit/WindowScene.h"

namespace app {

// Activity type "ChatVC", user info {"ContactIdentifier": identifier},
// target-content identifier the same identifier.
uikit::UserActivity openDetailUserActivity(const framework::Contact& contact);

// The conversation screen of a timeline.
PersonalTimelineViewController* makePersonalTimelineViewController(const FilterablePersonalTimeline::Ptr& timeline);
// The contact detail screen of a timeline; without a navigation
// coordinator it has no link to the history.
ContactDetailTableViewController* makeContactDetailTableViewController(
    const PersonalTimeline::Ptr& timeline, std::shared_ptr<NavigationCoordinator> navigationCoordinator = nullptr);

}  // namespace app
