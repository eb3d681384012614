/*
 * Small widgets: a rectangle with chosen round corners, a spinner driven by a predicate, a loading
 * overlay and a fixed size icon. The spinner and the overlay ask their predicates when refresh()
 * runs, so a changed condition shows after the next refresh(), and the overlay rebuilds its
 * content then.
 */
#include "framework/Views/SharedViews.h"

#include <QCoreApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "uikit/ImageView.h"

namespace framework {

RoundedCorners::RoundedCorners(const QColor& color, double radius, bool left, bool right, QWidget* parent)
    : QWidget(parent),
      color_(color),
      tl_(left ? radius : 0),
      tr_(right ? radius : 0),
      bl_(left ? radius : 0),
      br_(right ? radius : 0) {}

// A corner is round if both of its sides are chosen: left and top alone round just the top left.
RoundedCorners::RoundedCorners(const QColor& color, double radius, bool left, bool right, bool top, bool bottom,
                               QWidget* parent)
    : QWidget(parent),
      color_(color),
      tl_(left && top ? radius : 0),
      tr_(right && top ? radius : 0),
      bl_(left && bottom ? radius : 0),
      br_(right && bottom ? radius : 0) {}

void RoundedCorners::setColor(const QColor& color) {
    color_ = color;
    update();
}

void RoundedCorners::setRadii(double tl, double tr, double bl, double br) {
    tl_ = tl;
    tr_ = tr;
    bl_ = bl;
    br_ = br;
    update();
}

QPainterPath RoundedCorners::path(const QSizeF& size) const {
    const double w = size.width(), h = size.height();
    // No radius exceeds half of either side, so neighbouring arcs can't overlap: 20 on a 100 by 10
    // strip becomes 5.
    auto clamp = [&](double r) { return std::min(std::min(r, h * 0.5), w * 0.5); };
    const double tl = clamp(tl_), tr = clamp(tr_), bl = clamp(bl_), br = clamp(br_);
    // Qt's arcs count counter-clockwise with y up; each quarter runs
    // clockwise on screen like the outline.
    QPainterPath path;
    // Starts in the middle of the top edge and goes round clockwise. A radius of 0 makes its arc
    // empty, and the two lines meet in a square corner.
    path.moveTo(w / 2, 0);
    path.lineTo(w - tr, 0);
    path.arcTo(QRectF(w - 2 * tr, 0, 2 * tr, 2 * tr), 90, -90);
    path.lineTo(w, h - br);
    path.arcTo(QRectF(w - 2 * br, h - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(bl, h);
    path.arcTo(QRectF(0, h - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(0, tl);
    path.arcTo(QRectF(0, 0, 2 * tl, 2 * tl), 180, -90);
    return path;
}

void RoundedCorners::paintEvent(QPaintEvent*) {
    if (width() == 0 || height() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(QSizeF(size())), color_);
}

ActivityIndicator::ActivityIndicator(std::function<bool()> isAnimating, Style style, QWidget* parent)
    : uikit::Spinner(style, parent), isAnimating_(std::move(isAnimating)) {
    refresh();
}

void ActivityIndicator::refresh() {
    // An empty predicate counts as not animating.
    if (isAnimating_ && isAnimating_())
        startAnimating();
    else
        stopAnimating();
}

LoadingView::LoadingView(std::function<bool()> isShowing, std::function<QWidget*()> content, QWidget* parent)
    : QWidget(parent),
      isShowing_(std::move(isShowing)),
      makeContent_(std::move(content)),
      panel_(new QWidget(this)),
      text_(new QLabel(QCoreApplication::translate("Localizable", "Loading..."), panel_)),
      spinner_(new ActivityIndicator([] { return true; }, uikit::Spinner::Style::large, panel_)) {
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    spinner_->setMinimumSize(spinner_->sizeHint());
    layout->addWidget(text_, 0, Qt::AlignCenter);
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
    panel_->setAutoFillBackground(true);
    // The secondary colour inverted behind the primary text colour.
    QPalette palette = panel_->palette();
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    palette.setColor(QPalette::Window, QColor(255 - secondary.red(), 255 - secondary.green(), 255 - secondary.blue()));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Text));
    panel_->setPalette(palette);
    // Must be in place before refresh(), which fetches the effect from the panel and sets its
    // opacity without a null test.
    panel_->setGraphicsEffect(new QGraphicsOpacityEffect(panel_));
    refresh();
}

void LoadingView::refresh() {
    // The content is built anew at each refresh, so its state and pointers to the old widget don't
    // outlive this.
    delete content_;
    content_ = makeContent_ ? makeContent_() : new QWidget();
    content_->setParent(this);
    content_->setGeometry(rect());
    // setParent() hides a widget, so it has to be shown again.
    content_->show();
    const bool showing = isShowing_ && isShowing_();
    // Disabled content takes no input while the panel is up.
    content_->setEnabled(!showing);
    auto* blur = new QGraphicsBlurEffect(content_);
    blur->setBlurRadius(showing ? 3 : 0);
    content_->setGraphicsEffect(blur);
    static_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect())->setOpacity(showing ? 1 : 0);
    // The new content was added above the panel, so the panel goes back on top.
    panel_->raise();
    placePanel();
}

double LoadingView::contentBlurRadius() const {
    // No content or another kind of effect reads as a radius of 0.
    auto* blur = content_ ? qobject_cast<QGraphicsBlurEffect*>(content_->graphicsEffect()) : nullptr;
    return blur ? blur->blurRadius() : 0;
}

double LoadingView::panelOpacity() const {
    return static_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect())->opacity();
}

void LoadingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
    placePanel();
}

void LoadingView::placePanel() {
    // Half the width and a fifth of the height, centred: 400 by 300 gives 200 by 60 at 100, 120.
    // The mask cuts the corners round.
    const QSizeF size(width() * 0.5, height() / 5.0);
    const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    panel_->setGeometry(QRectF(origin, size).toRect());
    QPainterPath round;
    round.addRoundedRect(QRectF(QPointF(), size), 20, 20);
    panel_->setMask(QRegion(round.toFillPolygon().toPolygon()));
}

QWidget* iconSized(const QImage& image, QWidget* parent) {
    auto* view = new uikit::ImageView(parent);
    // Stretched to 20 by 20 without regard to the aspect ratio.
    view->setContentMode(uikit::ContentMode::scaleToFill);
    view->setImage(uikit::Image{image, uikit::RenderingMode::original});
    view->setFixedSize(20, 20);
    return view;
}

}  // namespace framework
