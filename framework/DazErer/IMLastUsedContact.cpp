/*
 * A contact value that builds its avatar source from its initials.
 */
#include "framework/UserDefaults/IMLastUsedContact.h"

#include "framework/Avatar/StaticAvatarViewDataSource.h"

namespace framework {

// The avatar source reads the member initials, since initials_ has been moved from by then;
// initials must therefore stay declared before avatarSource.
IMLastUsedContact::IMLastUsedContact(std::string displayName_, std::string imHandle_, std::string initials_)
    : displayName(std::move(displayName_)), imHandle(std::move(imHandle_)), initials(std::move(initials_)),
      avatarSource(std::make_shared<StaticAvatarViewDataSource>(initials))
{
}

bool IMLastUsedContact::operator==(const IMLastUsedContact& other) const
{
    // avatarSource is left out, as each constructed contact makes its own.
    return displayName == other.displayName && imHandle == other.imHandle && initials == other.initials;
}

ThemeColorPath IMLastUsedContact::color() const
{
    return [](const Theme& theme) { return theme.cellTextColor(); };
}

}  // namespace framework
