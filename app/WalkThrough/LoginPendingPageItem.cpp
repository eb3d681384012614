#include "app/WalkThrough/LoginPendingPageItem.h"

#include <QTimer>

#include "uikit/CardPagePresenter.h"

namespace app {

void LoginPendingPageItem::follow(const platform::Publisher<bool>& pending, NextPage next) {
    next_ = std::move(next);
    std::weak_ptr<CardPageItem> weak = weak_from_this();
    following_ = pending.receiveOnMain().subscribe([weak](bool stillPending) {
        if (stillPending) return;
        if (auto self = std::static_pointer_cast<LoginPendingPageItem>(weak.lock())) self->readEnded();
    });
}

void LoginPendingPageItem::readEnded() {
    readOver_ = true;
    moveOnIfShown();
}

void LoginPendingPageItem::onDisplay() {
    WaitingBulletinPage::onDisplay();
    // The read may have ended while this card was not yet shown or lay
    // under another; it moves on once it is back on top, after the
    // presenter has finished showing it.
    auto* presenter = manager();
    if (!readOver_ || movedOn_ || !presenter) return;
    std::weak_ptr<CardPageItem> weak = weak_from_this();
    QTimer::singleShot(0, presenter, [weak] {
        if (auto self = std::static_pointer_cast<LoginPendingPageItem>(weak.lock())) self->moveOnIfShown();
    });
}

void LoginPendingPageItem::moveOnIfShown() {
    if (!readOver_ || movedOn_) return;
    auto* presenter = manager();
    if (!presenter || presenter->currentItem().get() != this || !next_) return;
    movedOn_ = true;
    if (auto page = next_())
        presenter->show(std::move(page));
    else
        presenter->dismissBulletin();
}

}  // namespace app
