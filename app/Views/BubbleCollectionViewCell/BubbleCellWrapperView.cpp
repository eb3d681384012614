/*
 * Measures, fills and paints the bubble of a chat cell: date, title, chat state and content
 * stacked beside a narrow status view. The static size() answers how large a bubble must be before
 * any widget exists; update() fills the parts from an item, and layoutParts() places them. Both
 * measure through partSize() and share the same padding and inset, and they must stay in step, or
 * parts would be cut off or leave gaps. An absent or zero-height part takes no room and no padding
 * in either.
 */
#include "app/Views/BubbleCollectionViewCell/BubbleCellWrapperView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/Views/BubbleCollectionViewCell/BubbleTextMeasure.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Avatar/AvatarConstants.h"
#include "framework/Theme/ThemeManager.h"
#include "framework/Views/BubbleCollectionViewCellAppearance.h"
#include "framework/Views/ImageHelpers.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

using Appearance = framework::BubbleCollectionViewCellAppearance;
using Part = BubbleCellWrapperViewViews;
// The order from top to bottom. size() adds up the same parts, the date first and the others in a
// loop of its own, so a new part belongs in both places.
constexpr Part kWrapperParts[] = {Part::dateLabel, Part::titleLabel, Part::chatStateView, Part::contentView};

bool wrapperPartCounts(const std::optional<QSizeF>& size) { return size && size->height() > 0; }

}  // namespace

// The range check comes first because static_cast alone would accept any int. The upper bound has
// to grow with the enum.
std::optional<BubbleCellWrapperViewViews> bubbleCellWrapperViewViews(int rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<BubbleCellWrapperViewViews>(rawValue);
}

double BubbleCellWrapperView::padding() {
    return framework::AvatarConstants::isMacIdiom() ? Appearance::paddingMac : Appearance::paddingiOS;
}

// The width the parts cannot use: padding at both edges, the status view, and padding between it
// and the parts. An avatar covers half its width on the side opposite the status view. With
// padding 4, status width 6 and avatar width 40 this gives 12 + 6 + 20 = 38.
double BubbleCellWrapperView::horizontalInset(const framework::BubbleItem& item) {
    double inset = 3 * padding() + Appearance::statusViewWidth;
    if (item.avatarDataSource()) inset += framework::AvatarConstants::defaultSize().width / 2;
    return inset;
}

// Measures one part when wrapped at `width`. No value means the item lacks the part; a zero size
// means it is switched off. wrapperPartCounts() treats both alike.
std::optional<QSizeF> BubbleCellWrapperView::partSize(BubbleCellWrapperViewViews part, const framework::BubbleItem& item,
                                                      const BubbleContentType& contentType, double width) {
    switch (part) {
        case Part::dateLabel: {
            const auto text = framework::dateLabelText(item);
            if (!text) return std::nullopt;
            const QFont& font = Appearance::dateLabelFont();
            QSizeF size = measuredBubbleText(QString::fromStdString(*text), font, width);
            // Room for the date's icon and its gap, whether or not there is one.
            size.rwidth() += font.pointSizeF() + IconLabel::kSpacing;
            return size;
        }
        case Part::titleLabel: {
            const auto title = item.title();
            if (!title) return std::nullopt;
            return measuredBubbleText(QString::fromStdString(*title), Appearance::titleLabelFont(), width);
        }
        case Part::chatStateView:
            if (!item.showChatStateLabel()) return QSizeF(0, 0);
            // One line of the chat-state font, whatever the state's text.
            return measuredBubbleText(QStringLiteral("ABC"), Appearance::chatStateLabelFont(), width);
        case Part::contentView:
            return contentType.size(width, item.detailContent());
    }
    return std::nullopt;
}

QSizeF BubbleCellWrapperView::size(const framework::BubbleItem& item, const BubbleContentType& contentType,
                                   double width) {
    const double p = padding();
    const double inset = horizontalInset(item);
    const auto avatar = framework::AvatarConstants::defaultSize();
    // Beyond the inset, a whole avatar width and its margin are set aside, even for an item
    // without an avatar, so the widest bubble still leaves that much of `width` free.
    const double w = width - inset - (avatar.width + Appearance::bubbleToAvatarMargin);
    // Starts with the top padding; each counted part then adds its height and the padding below
    // it. With padding 4, a date of 10, a title of 20 and content of 50, the height runs 18, 42,
    // 96.
    double height = p;
    double partsWidth = 0;
    const auto date = partSize(Part::dateLabel, item, contentType, w);
    if (wrapperPartCounts(date)) {
        height = date->height() + 2 * p;
        partsWidth = std::max(0.0, date->width());
    }
    for (Part part : {Part::titleLabel, Part::chatStateView, Part::contentView}) {
        const auto size = partSize(part, item, contentType, w);
        if (!wrapperPartCounts(size)) continue;
        height += size->height() + p;
        partsWidth = std::max(partsWidth, size->width());
    }
    // The bubble is as wide as its widest part needs, not as wide as the space offered.
    return {inset + partsWidth, height};
}

// Only the address of `contentType` is kept, so it must outlive the wrapper. The content view it
// makes is reparented below and from then on belongs to this widget.
BubbleCellWrapperView::BubbleCellWrapperView(const BubbleContentType& contentType, QWidget* parent)
    : QWidget(parent),
      contentType_(&contentType),
      titleLabel_(new QLabel(this)),
      dateLabel_(new IconLabel(this)),
      statusView_(new uikit::ImageView(this)),
      chatStateLabel_(new framework::ChatStateLabel(this)),
      bubbleContentView_(contentType.make()) {
    statusView_->setContentMode(uikit::ContentMode::aspectFit);
    dateLabel_->setFont(Appearance::dateLabelFont());
    dateLabel_->setWordWrap(true);
    dateLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chatStateLabel_->setFont(Appearance::chatStateLabelFont());
    chatStateLabel_->setWordWrap(false);
    chatStateLabel_->setText(QString());
    titleLabel_->setFont(Appearance::titleLabelFont());
    titleLabel_->setWordWrap(true);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so that markup characters in a title are shown as typed and not interpreted.
    titleLabel_->setTextFormat(Qt::PlainText);
    bubbleContentView_->setParent(this);

    themeObservationTokens.push_back(framework::ThemeManager::shared().currentPublisher().subscribe(
        whileWidgetLives(this, [](BubbleCellWrapperView& wrapper, const framework::ThemeRef& theme) {
            if (!theme) return;
            QPalette palette = wrapper.dateLabel_->palette();
            palette.setColor(QPalette::WindowText, uikit::toQColor(theme->cellHintColor()));
            wrapper.dateLabel_->setPalette(palette);
            wrapper.background_ = uikit::toQColor(theme->cellBackgroundColor());
            wrapper.cornerRadius_ = theme->preferedCornerRadius();
            // Qualified, because this class's own update(), which takes an item, hides
            // QWidget::update().
            wrapper.QWidget::update();
        })));
    // Starts in the empty state; this needs every child to exist already.
    reset();
}

QWidget* BubbleCellWrapperView::partView(BubbleCellWrapperViewViews part) const {
    switch (part) {
        case Part::dateLabel: return dateLabel_;
        case Part::titleLabel: return titleLabel_;
        case Part::chatStateView: return chatStateLabel_;
        case Part::contentView: return bubbleContentView_;
    }
    return nullptr;
}

// Returns the wrapper to its empty look. The date and title labels keep their old text but are
// hidden, and the item pointer is left as it is.
void BubbleCellWrapperView::reset() {
    dateLabel_->setIcon(std::nullopt);
    dateLabel_->hide();
    titleLabel_->hide();
    chatStateLabel_->bind(std::nullopt);
    chatStateLabel_->setText(QString());
    bubbleContentView_->resetContent();
    roundedCorners_ = 0;
    statusView_->setImage({});
    statusView_->hide();
    QWidget::update();
}

// Shows whatever the item has, and treats a null item as reset(). Parts the item lacks are not
// hidden here: that is the work of reset(), so call it before reusing the wrapper for another
// item.
void BubbleCellWrapperView::update(std::shared_ptr<framework::BubbleItem> bubbleItem) {
    bubbleItem_ = std::move(bubbleItem);
    if (!bubbleItem_) {
        reset();
        return;
    }
    const auto& item = *bubbleItem_;
    const auto theme = framework::ThemeManager::shared().current();
    const bool right = item.alignment() == framework::BubbleItemAlignment::right;
    if (const auto date = framework::dateLabelText(item)) {
        if (const auto icon = item.indicatorIcon()) {
            // The icon goes on the side away from the bubble's alignment: left of the date in a
            // right-aligned bubble, right of it otherwise.
            dateLabel_->setIcon(IconLabel::Icon{framework::toQImage(icon),
                                                right ? IconLabel::IconAlignment::left : IconLabel::IconAlignment::right});
        }
        dateLabel_->setText(QString::fromStdString(*date));
        dateLabel_->show();
    }
    if (const auto title = item.title()) {
        titleLabel_->setText(QString::fromStdString(*title));
        QPalette palette = titleLabel_->palette();
        // The item supplies a function from theme to colour. Without one, or without a theme, the
        // label keeps its present colour.
        if (theme && item.color()) palette.setColor(QPalette::WindowText, uikit::toQColor(item.color()(*theme)));
        titleLabel_->setPalette(palette);
        titleLabel_->show();
    }
    if (const auto status = item.statusImage()) {
        // Template rendering uses the image as a shape only, so the tint set next decides its
        // colour.
        statusView_->setImage({framework::toQImage(status), uikit::RenderingMode::alwaysTemplate});
        if (theme && item.statusImageColor()) statusView_->setTintColor(uikit::toQColor(item.statusImageColor()(*theme)));
        statusView_->show();
    }
    bubbleContentView_->fillWithContent(item.detailContent());
    // Only the side facing away from the aligned edge is rounded; the other two corners stay
    // square.
    roundedCorners_ = right ? (BubbleCorner::topLeft | BubbleCorner::bottomLeft)
                            : (BubbleCorner::topRight | BubbleCorner::bottomRight);
    if (const auto source = item.avatarDataSource()) {
        chatStateLabel_->bind(platform::Publisher<framework::AvatarStateInfo>(source->statePublisher()));
    } else {
        chatStateLabel_->bind(std::nullopt);
    }
    // Called directly because a new item need not change the widget's size, and then no resize
    // event would come.
    layoutParts();
    QWidget::update();
}

void BubbleCellWrapperView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void BubbleCellWrapperView::layoutParts() {
    // Resize events can arrive before the first item, when there is nothing to measure.
    if (!bubbleItem_) return;
    const auto& item = *bubbleItem_;
    const double p = padding();
    const double s = Appearance::statusViewWidth;
    const double W = width(), H = height();
    double x = 0;
    if (item.alignment() == framework::BubbleItemAlignment::right) {
        // The clamp keeps the height from going negative while the view is shorter than its two
        // paddings.
        statusView_->setGeometry(QRectF(W - p - s, p, s, std::max(0.0, H - 2 * p)).toRect());
        x = p;
        if (item.avatarDataSource()) x += framework::AvatarConstants::defaultSize().width / 2;
    } else {
        statusView_->setGeometry(QRectF(p, p, s, std::max(0.0, H - 2 * p)).toRect());
        // Left-aligned, the status view comes first: with padding 4 and status width 6 the parts
        // start at 6 + 8 = 14.
        x = s + 2 * p;
    }
    // Undoes the sum in size(): a view given exactly that width gets the widest part's width back
    // here.
    const double partsWidth = W - horizontalInset(item);
    double y = p;
    for (Part part : kWrapperParts) {
        QWidget* view = partView(part);
        const auto size = partSize(part, item, *contentType_, partsWidth);
        if (!wrapperPartCounts(size)) {
            // An empty rectangle removes any geometry left from an earlier item, and y does not
            // advance.
            view->setGeometry(QRect());
            continue;
        }
        // toAlignedRect() rounds outwards, so a fractional size never cuts off the last pixel. y
        // advances by the exact height, so the rounding does not add up from part to part.
        view->setGeometry(QRectF(x, y, size->width(), size->height()).toAlignedRect());
        y += size->height() + p;
    }
}

void BubbleCellWrapperView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Limited to half of each side so that neighbouring arcs cannot overlap: a radius of 20 in a
    // box of 100 × 30 becomes 15.
    const double r = std::min({cornerRadius_, box.width() / 2, box.height() / 2});
    auto radius = [this, r](unsigned corner) { return (roundedCorners_ & corner) ? r : 0.0; };
    const double tl = radius(BubbleCorner::topLeft), tr = radius(BubbleCorner::topRight);
    const double bl = radius(BubbleCorner::bottomLeft), br = radius(BubbleCorner::bottomRight);
    QPainterPath path;
    // The outline runs clockwise from the top left. Qt counts angles anticlockwise from three
    // o'clock, hence the sweeps of -90.
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    // For a square corner the radius is 0: the line before has already reached the corner and the
    // arc adds nothing.
    path.arcTo(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(box.left(), box.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    painter.fillPath(path, background_);
}

}  // namespace app
