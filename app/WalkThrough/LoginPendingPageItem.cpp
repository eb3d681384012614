#include "app/WalkThrough/LoginPendingPageItem.h"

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
    if (ended_) return;
    ended_ = true;
    auto* presenter = manager();
    if (!presenter || presenter->currentItem().get() != this || !next_) return;
    if (auto page = next_())
        presenter->show(std::move(page));
    else
        presenter->dismissBulletin();
}

}  // namespace app
