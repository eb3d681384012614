/*
 * Resolves a bubble's content into an image to draw, a size to measure at and, for animations, the
 * bytes to play. pictureFor makes that choice for filling and for measuring, so both follow the
 * same order of sources. The content is kept, so a thumbnail finished later can repeat the fill.
 * Stills are painted here, while animations are left to the child view.
 */
#include "app/Views/BubbleCollectionViewCell/Content/BubbleImageDetailContentView.h"

#include <QImageReader>
#include <QPainter>

#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"
#include "framework/Views/ImageHelpers.h"

namespace app {

BubbleImageDetailContentView::BubbleImageDetailContentView(QWidget* parent, AttachmentThumbnailCache* thumbnails)
    : BubbleDetailContentView(parent),
      thumbnails_(thumbnails ? thumbnails : &AttachmentThumbnailCache::shared()),
      content_(framework::BubbleEmptyContent{}),
      gifView_(new GIFView(this)) {
    gifView_->hide();
    // The cache signals by path, so a view fills again only when the path is its own attachment's.
    // It passes a copy, because fillWithContent assigns its argument to content_.
    connect(thumbnails_, &AttachmentThumbnailCache::thumbnailReady, this, [this](const QString& path) {
        const auto* data = std::get_if<framework::BubbleImageData>(&content_);
        if (data && data->attachment && QString::fromStdString(data->attachment->pathInDocuments) == path)
            fillWithContent(framework::BubbleDetailContent(content_));
    });
}

BubbleImageDetailContentView::Picture BubbleImageDetailContentView::pictureFor(
    const framework::BubbleDetailContent& content, AttachmentThumbnailCache& thumbnails) {
    if (const auto* image = std::get_if<framework::ImageRef>(&content)) {
        const QImage decoded = *image ? framework::toQImage(*image) : QImage();
        return {decoded, QSizeF(decoded.size()), {}};
    }
    const auto* data = std::get_if<framework::BubbleImageData>(&content);
    if (!data) return {};
    // An attachment whose thumbnail is not there goes on to the placeholder; its url is not tried.
    if (data->attachment) {
        if (const auto thumbnail = thumbnails.thumbnail(*data->attachment); thumbnail && !thumbnail->image.isNull())
            return {thumbnail->image, QSizeF(thumbnail->sourceSize), thumbnail->animation};
    } else if (!data->url.empty()) {
        // A picture file of the program's own (never a peer's path).
        QImageReader reader(QString::fromStdString(data->url));
        // In MiB. A picture needing more is refused by Qt, read() gives a null image and the
        // placeholder is used.
        reader.setAllocationLimit(64);
        const QSize source = reader.size();
        if (source.isValid()) {
            // Scaled while it is read, yet returned with the source's size, so the bubble's
            // measure does not depend on the thumbnail's side.
            reader.setScaledSize(thumbnailSize(source, AttachmentThumbnailCache::kThumbnailSide));
            if (QImage image = reader.read(); !image.isNull()) return {image, QSizeF(source), {}};
        }
    }
    if (!data->placeholder) return {};
    const QImage placeholder = framework::toQImage(data->placeholder);
    return {placeholder, QSizeF(placeholder.size()), {}};
}

void BubbleImageDetailContentView::fillWithContent(const framework::BubbleDetailContent& content) {
    content_ = content;
    auto picture = pictureFor(content_, *thumbnails_);
    image_ = std::move(picture.image);
    if (picture.animation.isEmpty()) {
        gifView_->hide();
    } else {
        // setData would decode again and go back to the first frame, so a refill with equal bytes
        // must leave the running animation alone.
        if (gifView_->data() != picture.animation) gifView_->setData(std::move(picture.animation));
        gifView_->show();
    }
    update();
}

void BubbleImageDetailContentView::resetContent() {
    content_ = framework::BubbleEmptyContent{};
    image_ = QImage();
    gifView_->hide();
    // Empty data also takes a new generation, so a decode still running for the old picture is
    // dropped.
    gifView_->setData({});
    update();
}

QSizeF BubbleImageDetailContentView::size(double maxWidth, const framework::BubbleDetailContent& content) {
    return size(maxWidth, content, AttachmentThumbnailCache::shared());
}

QSizeF BubbleImageDetailContentView::size(double maxWidth, const framework::BubbleDetailContent& content,
                                          AttachmentThumbnailCache& thumbnails) {
    // Example for a width of 200, so a box of 200 × 320: a 1000 × 500 picture becomes 200 × 100, a
    // 500 × 2000 one 80 × 320, and a 150 × 900 one keeps its size because it is narrower.
    return bubbleImageSize(pictureFor(content, thumbnails).size, maxWidth);
}

void BubbleImageDetailContentView::resizeEvent(QResizeEvent* event) {
    BubbleDetailContentView::resizeEvent(event);
    gifView_->setGeometry(rect());
}

void BubbleImageDetailContentView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || gifView_->isVisible()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Aspect fit, centred: a square image in a 200 × 100 view is drawn 100 × 100 from x = 50.
    // QWidget::size() is spelled out because the static size() overloads hide it.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(QWidget::size()), Qt::KeepAspectRatio);
    painter.drawImage(QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                             fitted.height()),
                      image_);
}

}  // namespace app
