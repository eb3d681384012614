#include "framework/Views/BubbleView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "framework/Views/AvatarViewProtocol.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Views/DefaultAvatarView.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace framework {

namespace {

constexpr int kBubbleMinimumHeight = 44;
constexpr int kBubbleTextInset = 22;
constexpr int kBubbleIconSize = 20;

QString bubbleText(const std::string& text) { return QString::fromStdString(text); }

void setBubbleLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

BubbleView::BubbleView(std::shared_ptr<BubbleItem> item, double width, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), width_(width)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bubble_ = new QWidget(this);
    bubble_->setFixedWidth(static_cast<int>(width_));
    bubble_->setMinimumHeight(kBubbleMinimumHeight);
    auto* column = new QVBoxLayout(bubble_);
    column->setSpacing(3);
    column->setContentsMargins(kBubbleTextInset, 0, kBubbleTextInset, 0);
    const int p = static_cast<int>(defaultTextPadding_);
    for (QLabel** label : {&dateLabel_, &titleLabel_, &textLabel_}) {
        *label = new QLabel(bubble_);
        (*label)->setContentsMargins(p, p, p, p);
        (*label)->setWordWrap(true);
        (*label)->setTextFormat(Qt::PlainText);
        column->addWidget(*label);
    }
    column->addStretch();
    const bool right = item_->alignment() == BubbleItemAlignment::right;
    if (right) outer->addStretch();
    outer->addWidget(bubble_);
    if (!right) outer->addStretch();

    statusIcon_ = new QLabel(this);
    statusIcon_->setFixedSize(kBubbleIconSize, kBubbleIconSize);
    statusIcon_->setScaledContents(true);
    badge_ = new QLabel(this);
    badge_->setFixedSize(kBubbleIconSize, kBubbleIconSize);
    badge_->setAlignment(Qt::AlignCenter);
    if (auto source = item_->avatarDataSource()) {
        avatar_ = DefaultAvatarView::with(false);
        avatar_->widget()->setParent(this);
        avatar_->widget()->setFixedSize(static_cast<int>(avatarSize_), static_cast<int>(avatarSize_));
        avatar_->setDataSource(source);
    }
    refresh();
}

BubbleView::~BubbleView() = default;

QRect BubbleView::bubbleRect() const { return bubble_->geometry(); }

void BubbleView::refresh()
{
    const ThemeRef theme = environmentTheme(this);
    const auto date = dateLabelText(*item_);
    dateLabel_->setVisible(date.has_value());
    if (date) {
        dateLabel_->setText(bubbleText(*date));
        dateLabel_->setFont(BubbleCollectionViewCellAppearance::dateLabelFont());
        setBubbleLabelColor(dateLabel_, uikit::toQColor(theme->cellHintColor()));
    }
    const auto title = item_->title();
    titleLabel_->setVisible(title.has_value());
    if (title) {
        titleLabel_->setText(bubbleText(*title));
        titleLabel_->setFont(BubbleCollectionViewCellAppearance::titleLabelFont());
        setBubbleLabelColor(titleLabel_, uikit::toQColor(item_->color()(*theme)));
    }
    const auto content = item_->detailContent();
    const auto* text = std::get_if<BubbleTextDetailContent>(&content);
    textLabel_->setVisible(text != nullptr);
    if (text) {
        textLabel_->setText(bubbleText(text->text));
        if (text->font) textLabel_->setFont(uikit::toQFont(text->font()));
        if (text->color) setBubbleLabelColor(textLabel_, uikit::toQColor(text->color()));
    }
    QImage icon;
    if (const ImageRef image = item_->statusImage(); image && !image->bytes.empty()) {
        icon.loadFromData(image->bytes.data(), static_cast<int>(image->bytes.size()));
    }
    statusIcon_->setVisible(!icon.isNull());
    statusIcon_->setPixmap(QPixmap::fromImage(icon));
    const int64_t count = item_->badgeCount().value();
    badge_->setVisible(count > 0);
    badge_->setText(QString::number(count));
    QFont badgeFont = badge_->font();
    badgeFont.setPointSizeF(12);
    badge_->setFont(badgeFont);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; }")
                              .arg(uikit::toQColor(theme->quorvinRed()).name(QColor::HexArgb))
                              .arg(kBubbleIconSize / 2));
    placeDecorations();
    update();
}

void BubbleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeDecorations();
}

void BubbleView::placeDecorations()
{
    layout()->activate();
    const QRect r = bubble_->geometry();
    const bool right = item_->alignment() == BubbleItemAlignment::right;
    // The avatar column sits on the inner (rounded) edge, moved outward by
    // half the avatar; the status icon at the outer (square) edge.
    const int half = static_cast<int>(avatarSize_ / 2);
    const int columnCenterX = right ? r.left() : r.right();
    const bool showBadge = badge_->isVisibleTo(this);
    const int columnHeight = (avatar_ ? static_cast<int>(avatarSize_) : 0) + (showBadge ? kBubbleIconSize : 0);
    int y = r.center().y() - columnHeight / 2;
    if (avatar_) {
        avatar_->widget()->move(columnCenterX - half, y);
        avatar_->widget()->raise();
        y += static_cast<int>(avatarSize_);
    }
    badge_->move(columnCenterX - kBubbleIconSize / 2, y);
    badge_->raise();
    const int iconX = right ? r.right() - kBubbleIconSize : r.left();
    statusIcon_->move(iconX, r.center().y() - kBubbleIconSize / 2);
    statusIcon_->raise();
}

void BubbleView::paintEvent(QPaintEvent*)
{
    const ThemeRef theme = environmentTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = bubble_->geometry();
    const bool right = item_->alignment() == BubbleItemAlignment::right;
    const double radius = cornerRadius_;
    // A right-aligned bubble rounds its left corners, a left-aligned one
    // its right corners.
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QPainterPath squareSide;
    if (right) {
        squareSide.addRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height()));
    } else {
        squareSide.addRect(QRectF(r.left(), r.top(), r.width() / 2, r.height()));
    }
    painter.fillPath(path.united(squareSide), uikit::toQColor(theme->cellBackgroundColor()));
}

}  // namespace framework
