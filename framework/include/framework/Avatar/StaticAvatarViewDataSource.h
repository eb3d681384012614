#pragma once
// An avatar data source with fixed content: initials, an optional picture,
// and a state publisher that starts at AvatarStateInfo::empty(). It changes
// nothing by itself; owners send states into the publisher or replace it.
// Not locked: change one object from one thread at a time.

#include "framework/Avatar/AvatarDataSource.h"

namespace framework {

class StaticAvatarViewDataSource final : public AvatarDataSource {
public:
    explicit StaticAvatarViewDataSource(std::string initials, ImageRef image = nullptr)
        : avatarImage_(std::move(image)), initials_(std::move(initials)) {}

    ImageRef avatarImage() const override { return avatarImage_; }
    platform::CurrentValueSubject<AvatarStateInfo> statePublisher() const override { return statePublisher_; }
    std::optional<std::string> initials() const override { return initials_; }

    // A view subscribed to the old publisher keeps following it.
    void setStatePublisher(platform::CurrentValueSubject<AvatarStateInfo> publisher) {
        statePublisher_ = std::move(publisher);
    }
    // Notifies no one; views show new initials when they read them again.
    void setInitials(std::optional<std::string> initials) { initials_ = std::move(initials); }

private:
    ImageRef avatarImage_;
    platform::CurrentValueSubject<AvatarStateInfo> statePublisher_{AvatarStateInfo::empty()};
    std::optional<std::string> initials_;
};

}  // namespace framework
