#include "framework/Views/BadgeImageView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "uikit/ThemeConversion.h"

namespace framework {

namespace {

// Keeps a subview at its parent's rect minus insets.
class FullscreenKeeper : public QObject {
public:
    FullscreenKeeper(QWidget* view, QWidget* subview, QMarginsF insets)
        : QObject(subview), view_(view), subview_(subview), insets_(insets) {
        view->installEventFilter(this);
        apply();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::Resize) apply();
        return false;
    }

private:
    void apply() {
        if (!view_ || !subview_) return;
        const QRectF area = QRectF(view_->rect()).marginsRemoved(insets_);
        subview_->setGeometry(area.toRect());
    }
    QPointer<QWidget> view_;
    QPointer<QWidget> subview_;
    QMarginsF insets_;
};

}  // namespace

void addFullsceen(QWidget* view, QWidget* subview, QMarginsF insets) {
    subview->setParent(view);
    subview->show();
    new FullscreenKeeper(view, subview, insets);
}

BadgeImageView::BadgeImageView(double padding, ThemeColorKey color, std::optional<QImage> image,
                               const QColor& iconTintColor)
    : imageView_(new uikit::ImageView()) {
    imageView_->setContentMode(uikit::ContentMode::aspectFit);
    addFullsceen(this, imageView_, QMarginsF(padding, padding, padding, padding));
    bind<BadgeImageView, QColor>(
        this, [](BadgeImageView& badge, const QColor& c) { badge.setBackgroundColor(c); },
        [color](const Theme& theme) { return uikit::toQColor((theme.*color)()); });
    if (image) imageView_->setImage(uikit::Image{*image, uikit::RenderingMode::alwaysTemplate});
    tintColor_ = iconTintColor;
    imageView_->setTintColor(iconTintColor);
}

BadgeImageView::BadgeImageView(double padding, ThemeColorKey color, const ImageAsset& asset,
                               const QColor& iconTintColor)
    : BadgeImageView(padding, color, asset.image(), iconTintColor) {}

BadgeImageView::~BadgeImageView() {
    if (target_) target_->removeEventFilter(this);
}

void BadgeImageView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

BadgeImageView* BadgeImageView::add(QWidget* superView, Position position, double size, EdgeInsets insets) {
    if (target_) target_->removeEventFilter(this);
    target_ = superView;
    position_ = position;
    size_ = size;
    insets_ = insets;
    // A sibling over the target; without a parent the target holds it and
    // clips the overhang.
    setParent(superView->parentWidget() ? superView->parentWidget() : superView);
    superView->installEventFilter(this);
    connect(superView, &QObject::destroyed, this, &QObject::deleteLater, Qt::UniqueConnection);
    place();
    if (!badgeHidden_) show();
    raise();
    return this;
}

void BadgeImageView::setBadgeHidden(bool hidden) {
    badgeHidden_ = hidden;
    if (hidden) hide();
    // A sibling waits for its target's show; a child shows with its target.
    else if (!target_ || parentWidget() == target_.data() || target_->isVisible()) show(), raise();
}

BadgeImageView* BadgeImageView::add(QWidget* superView, Position position, double size, double inset) {
    return add(superView, position, size, EdgeInsets{inset, inset, inset, inset});
}

QRectF BadgeImageView::frameInTarget() const {
    if (!target_) return QRectF(geometry());
    const QPoint origin = parentWidget() == target_.data() ? QPoint() : target_->pos();
    return QRectF(geometry().translated(-origin));
}

void BadgeImageView::place() {
    if (!target_) return;
    const QRectF bounds(0, 0, target_->width(), target_->height());
    const bool left = position_ == Position::topLeft || position_ == Position::bottomLeft;
    const bool top = position_ == Position::topLeft || position_ == Position::topRight;
    const double x = left ? bounds.left() - insets_.leading : bounds.right() + insets_.trailing - size_;
    const double y = top ? bounds.top() - insets_.top : bounds.bottom() + insets_.bottom - size_;
    const QPoint origin = parentWidget() == target_.data() ? QPoint() : target_->pos();
    setGeometry(QRectF(x + origin.x(), y + origin.y(), size_, size_).toRect());
}

bool BadgeImageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_.data()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize: place(); break;
            case QEvent::Show:
                if (!badgeHidden_) show(), raise();
                break;
            case QEvent::Hide: hide(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BadgeImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath round;
    round.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(round, backgroundColor_);
}

namespace {

BadgeImageView* readyBadge(QWidget* view, double padding, ThemeColorKey color, std::optional<QImage> image,
                           BadgeImageView::Position position, double edge, EdgeInsets insets) {
    auto* badge = new BadgeImageView(padding, color, std::move(image), Qt::white);
    return badge->add(view, position, edge, insets);
}

}  // namespace

BadgeImageView* addStatusLockedIcon(QWidget* view, double edgeLength) {
    return readyBadge(view, 1, &Theme::gray, Asset::vlLock44h.image(), BadgeImageView::Position::topLeft, edgeLength,
                      {4, 4, 4, 4});
}

BadgeImageView* addChatStatusIcon(QWidget* view, double edgeLength) {
    return readyBadge(view, 1, &Theme::clear, std::nullopt, BadgeImageView::Position::topRight, edgeLength,
                      {4, 0, 0, 8});
}

BadgeImageView* addDNDStatusIcon(QWidget* view, double edgeLength) {
    return readyBadge(view, 2, &Theme::quorvinOrange, Asset::vlDndOn44h.image(), BadgeImageView::Position::bottomLeft,
                      edgeLength, {0, 10, 0, 0});
}

BadgeImageView* addAlertWarningIcon(QWidget* view, double edgeLength) {
    return readyBadge(view, 1, &Theme::red, std::nullopt, BadgeImageView::Position::bottomRight, edgeLength,
                      {0, 0, 0, 0});
}

}  // namespace framework
