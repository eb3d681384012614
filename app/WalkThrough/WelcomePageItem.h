#pragma once
// The walkthrough's first card when no login is stored. A keyring that
// cannot be read hides a stored login, so the card then says so rather than
// greeting a new user; it follows the keyring's answers for as long as it
// lives, since a keyring unlocked while the card is up changes what is true.
// Main thread.

#include <functional>

#include "app/WalkThrough/FeedbackPageItem.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"

namespace app {

class WelcomePageItem : public FeedbackPageItem {
public:
    explicit WelcomePageItem(QString title) : FeedbackPageItem(std::move(title)) {}

    // Sets the description for `unreadableNow` (whether the keyring could
    // not be read), then for each value of `unreadable` (moved to the main
    // queue), on screen as well.
    // `readable` runs each time the keyring answers after it could not be
    // read: the login it hid may be there now.
    void follow(bool unreadableNow, const platform::Publisher<bool>& unreadable,
                std::function<void(WelcomePageItem&)> readable = {});

private:
    void showUnreadable(bool unreadable);

    bool unreadable_ = false;
    std::function<void(WelcomePageItem&)> readable_;
    platform::Cancellable following_;
};

}  // namespace app
