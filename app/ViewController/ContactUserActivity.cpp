/*
 * Builds the activity that names a contact's conversation and creates the two contact screens. The
 * screens are returned without a parent being passed, so the caller has to place or delete them.
 */
#include "app/ViewController/ContactUserActivity.h"

#include "app/Scenes/SceneConfigurations.h"

namespace app {

uikit::UserActivity openDetailUserActivity(const framework::Contact& contact) {
    // One identifier serves as both the user info value and the target-content identifier, so the
    // two always agree.
    const std::string identifier = contact.uniqueIdentifier();
    return uikit::UserActivity{SceneNames::kChatActivity, {{SceneNames::kContactIdentifierKey, identifier}}, identifier};
}

PersonalTimelineViewController* makePersonalTimelineViewController(const FilterablePersonalTimeline::Ptr& timeline) {
    return new PersonalTimelineViewController(timeline);
}

ContactDetailTableViewController* makeContactDetailTableViewController(
    const PersonalTimeline::Ptr& timeline, std::shared_ptr<NavigationCoordinator> navigationCoordinator) {
    return new ContactDetailTableViewController(timeline, std::move(navigationCoordinator));
}

}  // namespace app
