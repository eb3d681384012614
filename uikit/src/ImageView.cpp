/*
 * Paints an image, or a running sequence of frames, over an optional background with rounded
 * corners, and offers the tinting it uses to other widgets. Setters store a value and ask for a
 * repaint; the geometry is worked out while painting. An animation is a chain of delayed calls on
 * the main queue, each of which shows the next frame and schedules its successor. A shared
 * counter, raised at each start and stop, tells a queued call whether its run is still the current
 * one.
 */
#include "uikit/ImageView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <chrono>

#include "platform/MainQueue.h"

namespace uikit {

QImage tinted(const QImage& image, const QColor& color) {
    if (image.isNull()) return image;
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(image.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawImage(QPoint(0, 0), image);
    // SourceIn keeps the alpha already drawn and replaces the colour, so the image serves as a
    // stencil. A half-transparent pixel stays half transparent in the new colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

ImageView::ImageView(QWidget* parent) : QWidget(parent), generation_(std::make_shared<std::uint64_t>(0)) {}

ImageView::~ImageView() { ++*generation_; }

void ImageView::setImage(Image image) {
    image_ = std::move(image);
    update();
}
void ImageView::setTintColor(const QColor& color) {
    tintColor_ = color;
    update();
}
void ImageView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}
void ImageView::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    update();
}
void ImageView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}
void ImageView::setAnimationImages(std::vector<Image> frames) {
    animationImages_ = std::move(frames);
    frame_ = 0;
    update();
}

void ImageView::startAnimating() {
    // A call left over from an earlier start becomes stale here. Without this, a second start
    // would leave two chains running and the frames would advance twice as fast.
    ++*generation_;
    frame_ = 0;
    animating_ = !animationImages_.empty();
    if (animating_) scheduleNextFrame();
    update();
}

void ImageView::stopAnimating() {
    ++*generation_;
    animating_ = false;
    frame_ = 0;
    update();
}

void ImageView::scheduleNextFrame() {
    // With no positive duration the frames run at 30 per second: 15 frames make a cycle of 0.5 s,
    // 1/30 s each. A duration of 2 s over 4 frames gives 0.5 s each.
    const double perFrame =
        (animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0) / animationImages_.size();
    const auto delay = std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(perFrame));
    // The queued call holds both the view and its counter weakly, so a waiting frame doesn't keep
    // a destroyed view's state alive.
    QPointer<ImageView> self(this);
    std::weak_ptr<std::uint64_t> generation = generation_;
    const std::uint64_t scheduledIn = *generation_;
    platform::MainQueue::asyncAfter(delay, [self, generation, scheduledIn] {
        auto current = generation.lock();
        // The chain ends here when the view is gone or the run has been stopped or restarted, as
        // nothing schedules a further call.
        if (!self || !current || *current != scheduledIn || !self->animating_) return;
        self->frame_ = (self->frame_ + 1) % self->animationImages_.size();
        self->update();
        self->scheduleNextFrame();
    });
}

const Image* ImageView::shownImage() const {
    if (animating_ && frame_ < animationImages_.size()) return &animationImages_[frame_];
    return image_.isNull() ? nullptr : &image_;
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (cornerRadius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
        // The clip is set before the first fill, so it rounds the background as well as the image.
        painter.setClipPath(clip);
    }
    if (backgroundColor_.isValid()) painter.fillRect(bounds, backgroundColor_);
    const Image* shown = shownImage();
    if (!shown) return;
    const QImage source =
        shown->mode == RenderingMode::alwaysTemplate ? tinted(shown->image, tintColor_) : shown->image;
    const QSizeF imageSize = source.deviceIndependentSize();
    if (imageSize.isEmpty()) return;
    // A 100x50 image in 60x60 bounds becomes 60x30 with aspect fit, 120x60 with aspect fill, where
    // the sides fall outside the widget, and 60x60 when stretched.
    const Qt::AspectRatioMode aspect = contentMode_ == ContentMode::aspectFit    ? Qt::KeepAspectRatio
                                       : contentMode_ == ContentMode::aspectFill ? Qt::KeepAspectRatioByExpanding
                                                                                 : Qt::IgnoreAspectRatio;
    const QSizeF target = imageSize.scaled(bounds.size(), aspect);
    const QRectF placed(bounds.center().x() - target.width() / 2, bounds.center().y() - target.height() / 2,
                        target.width(), target.height());
    painter.drawImage(placed, source);
}

}  // namespace uikit
