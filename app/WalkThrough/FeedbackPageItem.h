#pragma once
// The base of every walkthrough card: both buttons play the selection tick
// before the card's own handling. Main thread.

#include "app/WalkThrough/SelectionFeedbackGenerator.h"
#include "uikit/CardPageItem.h"

namespace app {

class FeedbackPageItem : public uikit::CardPageItem {
public:
    explicit FeedbackPageItem(QString title) : uikit::CardPageItem(std::move(title)) {}

    void actionButtonTapped() override {
        feedbackGenerator.selectionChanged();
        uikit::CardPageItem::actionButtonTapped();
    }
    void alternativeButtonTapped() override {
        feedbackGenerator.selectionChanged();
        uikit::CardPageItem::alternativeButtonTapped();
    }

    SelectionFeedbackGenerator feedbackGenerator;
};

}  // namespace app
