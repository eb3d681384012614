/*
 * Decodes picture bytes on a worker thread and paints the frames, stepping through an animation
 * with a timer. New data or growth leads to reload, which takes a generation and queues the
 * decode; the result returns over the main queue to deliver, which swaps the frames and starts the
 * timer. The pause flag is kept across new data, so a paused view shows the next animation at its
 * first frame.
 */
#include "app/Views/BubbleCollectionViewCell/Content/GIFView.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include "platform/MainQueue.h"
#include "app/Views/WidgetLifetime.h"

namespace app {

GIFView::GIFView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &GIFView::advance);
}

namespace {

// Decodes are asked for sides in these steps, so a window dragged wider
// decodes again once a step, not at every pixel.
constexpr int kDecodeStep = 64;

int decodeSideFor(QSize size) {
    // Rounds the larger side up to a whole step: 0 stays 0, 64 stays 64, 65 becomes 128.
    const int side = std::max(0, std::max(size.width(), size.height()));
    return (side + kDecodeStep - 1) / kDecodeStep * kDecodeStep;
}

}  // namespace

void GIFView::setData(QByteArray data) {
    data_ = std::move(data);
    // The flag describes the old frames; left set, it would stop resizeEvent from decoding the new
    // data for a larger side.
    atSourceSize_ = false;
    reload();
}

void GIFView::reload() {
    const std::uint64_t generation = ++*generation_;
    decodeSide_ = decodeSideFor(size());
    std::weak_ptr<std::uint64_t> current = generation_;
    auto deliver = whileWidgetLives(this, [current, generation](GIFView& view, DecodedImage image) {
        if (!current.expired()) view.deliver(generation, std::move(image));
    });
    // The job holds its own reference to the bytes and reads no member, so a later setData cannot
    // change what it decodes. It gives up early only when the view is gone; an outdated result is
    // dropped in deliver.
    QThreadPool::globalInstance()->start([deliver, current, data = data_, size = QSize(decodeSide_, decodeSide_)] {
        if (current.expired()) return;
        DecodedImage image = decodeImage(data, size);
        platform::MainQueue::async(
            [deliver, image = std::move(image)]() mutable { deliver(std::move(image)); });
    });
}

void GIFView::deliver(std::uint64_t generation, DecodedImage image) {
    if (generation != *generation_) return;
    timer_.stop();
    frames_ = std::move(image.frames);
    duration_ = image.duration;
    // Example: a 100 × 50 source decoded for side 128 stays 100 × 50, so the flag is set and
    // further growth starts no decode, which could bring no more detail.
    atSourceSize_ = !frames_.empty() && image.sourceSize.isValid() &&
                    std::max(frames_.front().width(), frames_.front().height()) >=
                        std::max(image.sourceSize.width(), image.sourceSize.height());
    current_ = 0;
    if (frames_.size() > 1 && duration_ > 0 && !paused_) startTimer();
    update();
    Q_EMIT imageChanged();
}

void GIFView::pause() {
    paused_ = true;
    timer_.stop();
}

void GIFView::resume() {
    paused_ = false;
    // A running timer is not restarted, or the current frame would be held longer.
    if (frames_.size() > 1 && duration_ > 0 && !timer_.isActive()) startTimer();
}

void GIFView::startTimer() {
    // Example: 1.2 seconds over 12 frames gives 100 ms each. The floor of 1 matters because an
    // interval of 0 fires on each pass of the event loop.
    const double perFrame = duration_ * 1000 / static_cast<double>(frames_.size());
    timer_.start(std::max(1, static_cast<int>(std::lround(perFrame))));
}

QImage GIFView::currentImage() const { return frames_.empty() ? QImage() : frames_[current_]; }

void GIFView::advance() {
    if (frames_.empty()) return;
    current_ = (current_ + 1) % frames_.size();
    update();
}

void GIFView::paintEvent(QPaintEvent*) {
    const QImage image = currentImage();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    // Aspect fill: the picture covers the view, centred, cut at the edges.
    const QSizeF filled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // The offsets turn negative where the picture overhangs: 200 × 100 in a 100 × 100 view starts
    // at x = -50.
    const QRectF target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(), filled.height());
    painter.drawImage(target, image);
}

void GIFView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Smaller or within the decoded side: the frames are scaled when drawn.
    if (!data_.isEmpty() && !atSourceSize_ && decodeSideFor(size()) > decodeSide_) reload();
}

}  // namespace app
