#pragma once
// A walkthrough card with a spinning activity indicator in a group stack
// under the description. Main thread.

#include <QPointer>
#include <QWidget>

#include "app/WalkThrough/FeedbackPageItem.h"
#include "uikit/Spinner.h"

namespace app {

class WaitingBulletinPage : public FeedbackPageItem {
public:
    explicit WaitingBulletinPage(QString title) : FeedbackPageItem(std::move(title)) {}

    std::vector<QWidget*> makeViewsUnderDescription(const uikit::CardInterfaceBuilder& builder) override;

    QPointer<uikit::Spinner> activityIndicatorView;
    QPointer<QWidget> stack;
};

}  // namespace app
