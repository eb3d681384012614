#pragma once
// A card that asks for a system permission: its action button always reads
// the Continue text, it can never be swiped away, and its alternative
// button moves to the next card before `onLaterTapped` runs. Main thread.

#include <functional>

#include "app/WalkThrough/FeedbackPageItem.h"

namespace app {

class PermissionCardPage : public FeedbackPageItem {
public:
    explicit PermissionCardPage(QString title);

    std::function<void()> onLaterTapped = [] {};

    bool isDismissable() const override { return false; }
    void setDismissable(bool) override {}
    // Continue, whatever was set.
    static QString continueTitle();

    std::optional<QString> shownActionButtonTitle() const override { return continueTitle(); }
    void alternativeButtonTapped() override;
};

}  // namespace app
