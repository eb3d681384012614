#include "framework/Views/BubbleView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "framework/Views/AvatarViewProtocol.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Views/BubbleTextContentView.h"
#include "framework/Views/ImageHelpers.h"
#include "framework/Views/SAvatarView.h"
#include "framework/Views/SharedViews.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace framework {

namespace {

// Fixed numbers of the bubble, not derived from the avatar size.
constexpr int kBubbleMinimumHeight = 44;
constexpr int kBubbleTextInset = 22;
constexpr int kBubbleIconSize = 20;
constexpr int kBubbleColumnSpacing = 3;
// The spacing a stack puts between its children by default.
constexpr int kBubbleStackSpacing = 8;
constexpr double kBubbleBadgeFontSize = 12;

void setBubbleLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

BubbleView::BubbleView(std::shared_ptr<BubbleItem> item, double width, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), width_(width) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bubble_ = new RoundedCorners(QColor(), cornerRadius_, false, false, this);
    bubble_->setFixedWidth(static_cast<int>(width_));
    bubble_->setMinimumHeight(kBubbleMinimumHeight);
    auto* column = new QVBoxLayout(bubble_);
    column->setSpacing(kBubbleColumnSpacing);
    column->setContentsMargins(kBubbleTextInset, 0, kBubbleTextInset, 0);
    // The rows stand centred in a column of at least the minimum height.
    column->addStretch();
    const int p = static_cast<int>(defaultTextPadding_);
    for (QLabel** label : {&dateLabel_, &titleLabel_}) {
        *label = new QLabel(bubble_);
        (*label)->setContentsMargins(p, p, p, p);
        (*label)->setWordWrap(true);
        (*label)->setTextFormat(Qt::PlainText);
        column->addWidget(*label);
    }
    textView_ = new BubbleTextContentView(bubble_);
    textView_->setContentsMargins(p, p, p, p);
    column->addWidget(textView_);
    column->addStretch();
    outer->addWidget(bubble_);

    statusIcon_ = new QLabel(this);
    statusIcon_->setFixedSize(kBubbleIconSize, kBubbleIconSize);
    statusIcon_->setScaledContents(true);
    badge_ = new QLabel(this);
    badge_->setFixedSize(kBubbleIconSize, kBubbleIconSize);
    badge_->setAlignment(Qt::AlignCenter);
    refresh();
}

BubbleView::~BubbleView() = default;

QRect BubbleView::bubbleRect() const { return bubble_->geometry(); }

QWidget* BubbleView::avatar() const { return avatar_ && avatar_->widget()->isVisibleTo(this) ? avatar_->widget() : nullptr; }

bool BubbleView::rightAligned() const { return item_->alignment() == BubbleItemAlignment::right; }

void BubbleView::setWidth(double width) {
    width_ = width;
    bubble_->setFixedWidth(static_cast<int>(width_));
    updateGeometry();
    placeDecorations();
}

void BubbleView::refresh() {
    const ThemeRef theme = environmentTheme(this);
    const bool right = rightAligned();
    // The spacer stands on the outer side: a right-aligned bubble rounds its
    // left corners, a left-aligned one its right corners.
    layout()->setAlignment(bubble_, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    const double r = cornerRadius_;
    if (right)
        bubble_->setRadii(r, 0, r, 0);
    else
        bubble_->setRadii(0, r, 0, r);
    bubble_->setColor(uikit::toQColor(theme->cellBackgroundColor()));

    const auto date = dateLabelText(*item_);
    dateLabel_->setVisible(date.has_value());
    if (date) {
        dateLabel_->setText(QString::fromStdString(*date));
        dateLabel_->setFont(BubbleCollectionViewCellAppearance::dateLabelFont());
        setBubbleLabelColor(dateLabel_, uikit::toQColor(theme->cellHintColor()));
    }
    const auto title = item_->title();
    titleLabel_->setVisible(title.has_value());
    if (title) {
        titleLabel_->setText(QString::fromStdString(*title));
        titleLabel_->setFont(BubbleCollectionViewCellAppearance::titleLabelFont());
        setBubbleLabelColor(titleLabel_, uikit::toQColor(item_->color()(*theme)));
    }
    const auto content = item_->detailContent();
    const auto* text = std::get_if<BubbleTextDetailContent>(&content);
    textView_->setVisible(text != nullptr);
    if (text) textView_->setTextContent(*text);

    // Pictures come as bytes or, as a chat message's status, by asset name.
    const QImage icon = toQImage(item_->statusImage());
    statusIcon_->setVisible(!icon.isNull());
    statusIcon_->setPixmap(QPixmap::fromImage(icon));

    if (auto source = item_->avatarDataSource()) {
        if (avatar_) {
            avatar_->update(source);
        } else {
            avatar_ = std::make_unique<SAvatarView>(source, this);
            avatar_->widget()->setFixedSize(static_cast<int>(avatarSize_), static_cast<int>(avatarSize_));
        }
        avatar_->widget()->show();
    } else if (avatar_) {
        avatar_->widget()->hide();
    }

    // Without an entry for "%lld" in a text table the count shows in decimal.
    const int64_t count = item_->badgeCount().value();
    badge_->setVisible(count > 0);
    badge_->setText(QString::number(count));
    QFont badgeFont = font();
    badgeFont.setPointSizeF(kBubbleBadgeFontSize);
    badgeFont.setWeight(QFont::Normal);
    badge_->setFont(badgeFont);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; }")
                              .arg(uikit::toQColor(theme->quorvinRed()).name(QColor::HexArgb))
                              .arg(kBubbleIconSize / 2));
    // Widgets cannot draw outside themselves: the view stays tall enough for
    // the avatar column that is centred on the bubble.
    setMinimumHeight(decorationColumnHeight());
    placeDecorations();
    update();
}

int BubbleView::decorationColumnHeight() const {
    const bool avatar = this->avatar() != nullptr;
    const bool showBadge = badge_->isVisibleTo(this);
    return (avatar ? static_cast<int>(avatarSize_) : 0) + (showBadge ? kBubbleIconSize : 0) +
           (avatar && showBadge ? kBubbleStackSpacing : 0);
}

void BubbleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDecorations();
}

void BubbleView::placeDecorations() {
    layout()->activate();
    const QRect r = bubble_->geometry();
    const bool right = rightAligned();
    // The avatar column stands at the inner (rounded) edge, moved outward by
    // half the avatar, so an avatar straddles the edge; a badge alone is
    // moved just as far.
    QWidget* avatar = this->avatar();
    const bool showBadge = badge_->isVisibleTo(this);
    const int a = static_cast<int>(avatarSize_);
    const int half = static_cast<int>(avatarSize_ / 2);
    const int columnWidth = std::max(avatar ? a : 0, showBadge ? kBubbleIconSize : 0);
    const int columnHeight = decorationColumnHeight();
    const int columnX = right ? r.left() - half : r.left() + r.width() - columnWidth + half;
    int y = r.top() + (r.height() - columnHeight) / 2;
    if (avatar) {
        avatar->move(columnX + (columnWidth - a) / 2, y);
        avatar->raise();
        y += a + kBubbleStackSpacing;
    }
    badge_->move(columnX + (columnWidth - kBubbleIconSize) / 2, y);
    badge_->raise();
    // The status icon at the outer (square) edge.
    const int iconX = right ? r.left() + r.width() - kBubbleIconSize : r.left();
    statusIcon_->move(iconX, r.top() + (r.height() - kBubbleIconSize) / 2);
    statusIcon_->raise();
}

}  // namespace framework
