#include "app/WalkThrough/WelcomePageItem.h"

#include "framework/L10n/L10n.h"

namespace app {

void WelcomePageItem::follow(bool unreadableNow, const platform::Publisher<bool>& unreadable,
                             std::function<void(WelcomePageItem&)> readable) {
    readable_ = std::move(readable);
    showUnreadable(unreadableNow);
    // A change between the read above and this subscription still arrives:
    // the publisher hands its current value to each new subscriber.
    std::weak_ptr<CardPageItem> weak = weak_from_this();
    following_ = unreadable.receiveOnMain().subscribe([weak](bool value) {
        if (auto self = std::static_pointer_cast<WelcomePageItem>(weak.lock())) self->showUnreadable(value);
    });
}

void WelcomePageItem::showUnreadable(bool unreadable) {
    using framework::L10n;
    const bool answeredNow = unreadable_ && !unreadable;
    unreadable_ = unreadable;
    descriptionText =
        QString::fromStdString(unreadable ? L10n::storedLoginUnreadable() : L10n::walkthroughWelcomeMessage());
    if (auto* label = descriptionLabel()) label->setText(descriptionText);
    if (answeredNow && readable_) readable_(*this);
}

}  // namespace app
