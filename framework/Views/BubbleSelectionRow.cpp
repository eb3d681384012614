#include "framework/Views/BubbleSelectionRow.h"

#include <algorithm>
#include <cmath>

#include "framework/Views/BubbleView.h"

namespace framework {

namespace {

constexpr double kSelectionBubbleShare = 0.9;
constexpr int kSelectionRowMinimumHeight = 44;

}  // namespace

BubbleSelectionRow::BubbleSelectionRow(std::shared_ptr<BubbleItem> item, std::function<void()> action,
                                       QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(kSelectionRowMinimumHeight);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    makeBubble(std::move(item));
}

void BubbleSelectionRow::showItem(std::shared_ptr<BubbleItem> item, std::function<void()> action) {
    action_ = std::move(action);
    if (item == bubble_->item()) {
        bubble_->refresh();
        placeBubble();  // the item may have changed sides
        return;
    }
    delete bubble_;
    makeBubble(std::move(item));
}

double BubbleSelectionRow::bubbleWidth(int rowWidth) { return kSelectionBubbleShare * rowWidth; }

void BubbleSelectionRow::makeBubble(std::shared_ptr<BubbleItem> item) {
    bubble_ = new BubbleView(std::move(item), bubbleWidth(width()), this);
    bubble_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* part : bubble_->findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeBubble();
    bubble_->show();
    updateGeometry();
}

// The bubble view reaches from the row's outer edge to the far side of the
// bubble, so the bubble stands centred with 0.05 x W on each side and the
// half avatar beside its inner edge stays inside the row.
QRect BubbleSelectionRow::bubbleFrame(int rowWidth) const {
    const double bubble = bubbleWidth(rowWidth);
    const int margin = static_cast<int>(std::lround((rowWidth - bubble) / 2));
    const int frameWidth = rowWidth - margin;
    const bool right = bubble_->item()->alignment() == BubbleItemAlignment::right;
    return QRect(right ? 0 : margin, 0, frameWidth, height());
}

void BubbleSelectionRow::placeBubble() {
    bubble_->setWidth(bubbleWidth(width()));
    bubble_->setGeometry(bubbleFrame(width()));
}

int BubbleSelectionRow::heightForWidth(int width) const {
    const int frameWidth = bubbleFrame(width).width();
    const int content = bubble_->hasHeightForWidth() ? bubble_->heightForWidth(frameWidth) : bubble_->sizeHint().height();
    return std::max({kSelectionRowMinimumHeight, bubble_->minimumHeight(), content});
}

QSize BubbleSelectionRow::sizeHint() const {
    return {bubble_->sizeHint().width(),
            std::max({kSelectionRowMinimumHeight, bubble_->minimumHeight(), bubble_->sizeHint().height()})};
}

QSize BubbleSelectionRow::minimumSizeHint() const { return {0, kSelectionRowMinimumHeight}; }

// A plain button: only its label is drawn.
void BubbleSelectionRow::paintEvent(QPaintEvent*) {}

void BubbleSelectionRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeBubble();
}

}  // namespace framework
