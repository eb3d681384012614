/*
 * Runs a tap on the alternative button in order: the tick, the card's own handling, the
 * presenter's next item, then onLaterTapped.
 */
#include "app/WalkThrough/PermissionCardPage.h"

#include "framework/L10n/L10n.h"
#include "uikit/CardPagePresenter.h"

namespace app {

PermissionCardPage::PermissionCardPage(QString title) : FeedbackPageItem(std::move(title)) {
    actionButtonTitle = continueTitle();
}

QString PermissionCardPage::continueTitle() { return QString::fromStdString(framework::L10n::walkthroughContinue()); }

void PermissionCardPage::alternativeButtonTapped() {
    // The tick is played here because the FeedbackPageItem override is bypassed; calling that one
    // as well would tick twice.
    feedbackGenerator.selectionChanged();
    uikit::CardPageItem::alternativeButtonTapped();
    if (auto* presenter = manager()) presenter->displayNextItem();
    if (onLaterTapped) onLaterTapped();
}

}  // namespace app
