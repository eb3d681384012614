#include "app/ViewController/ContactUserActivity.h"

#include "app/Scenes/SceneConfigurations.h"

namespace app {

uikit::UserActivity openDetailUserActivity(const framework::Contact& contact) {
    const std::string identifier = contact.uniqueIdentifier();
    return uikit::UserActivity{SceneNames::kChatActivity, {{SceneNames::kContactIdentifierKey, identifier}}, identifier};
}

PersonalTimelineViewController* makePersonalTimelineViewController(const FilterablePersonalTimeline::Ptr& timeline) {
    return new PersonalTimelineViewController(timeline);
}

PlaceholderScreen* makeContactDetailTableViewController(const PersonalTimeline::Ptr& timeline) {
    auto* screen = new PlaceholderScreen("ContactDetailTableViewController");
    if (timeline && timeline->contact()) screen->setTitle(QString::fromStdString(timeline->contact()->displayName()));
    return screen;
}

}  // namespace app
