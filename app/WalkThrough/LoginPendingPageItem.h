#pragma once
// The walkthrough's first card while the start still reads the stored
// login (a desktop keyring that is slow to answer): it says so with a
// spinner, and once the read has ended hands its place to the card that
// decision calls for, or closes when none is left to ask. Main thread.

#include <functional>

#include "app/WalkThrough/WaitingBulletinPage.h"
#include "platform/Cancellable.h"
#include "platform/Publisher.h"

namespace app {

class LoginPendingPageItem : public WaitingBulletinPage {
public:
    // The card in its place once the read has ended; none: the
    // walkthrough closes.
    using NextPage = std::function<std::shared_ptr<uikit::CardPageItem>()>;

    explicit LoginPendingPageItem(QString title) : WaitingBulletinPage(std::move(title)) {}

    // Follows `pending` (moved to the main queue); once it has said false,
    // the first moment this card is on top (then, or when it is shown or
    // the card above it goes) puts `next()` in its place, once.
    void follow(const platform::Publisher<bool>& pending, NextPage next);

    void onDisplay() override;

private:
    void readEnded();
    void moveOnIfShown();

    NextPage next_;
    bool readOver_ = false;
    bool movedOn_ = false;
    platform::Cancellable following_;
};

}  // namespace app
