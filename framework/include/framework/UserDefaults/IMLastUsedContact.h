#pragma once
// A chat partner the user wrote with recently, shown as a bubble with an
// avatar of its initials. Stored (in the shared setting
// "imLastUsedContacts") as "displayName", "imHandle" and "initials", all
// required; the avatar source is not stored and is made afresh: no image,
// the initials, a state that stays AvatarStateInfo::empty().

#include <string>

#include "framework/Avatar/AvatarDataSource.h"
#include "framework/DazErer/BubbleItem.h"

namespace framework {

class IMLastUsedContact final : public BubbleItem {
public:
    IMLastUsedContact(std::string displayName, std::string imHandle, std::string initials);

    std::string displayName;
    std::string imHandle;  // the entry's identity
    std::string initials;
    AvatarDataSourceRef avatarSource;

    const std::string& id() const { return imHandle; }
    // The three stored texts; the avatar source does not count.
    bool operator==(const IMLastUsedContact& other) const;

    // The bubble: right-aligned, titled with the display name, in the
    // theme's label colour, no date, no detail; the same bubble as any item
    // whose identifier is this chat address.
    std::string uniqueIdentifier() const override { return imHandle; }
    std::optional<Date> date() const override { return std::nullopt; }
    BubbleItemAlignment alignment() const override { return BubbleItemAlignment::right; }
    ThemeColorPath color() const override;
    std::optional<std::string> title() const override { return displayName; }
    BubbleDetailContent detailContent() const override { return BubbleEmptyContent{}; }
    ImageRef statusImage() const override { return nullptr; }
    ThemeColorPath statusImageColor() const override { return color(); }
    AvatarDataSourceRef avatarDataSource() const override { return avatarSource; }
    bool isEqual(const BubbleItem& other) const override { return other.uniqueIdentifier() == imHandle; }
    bool showChatStateLabel() const override { return false; }
};

}  // namespace framework
