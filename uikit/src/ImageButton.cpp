/*
 * Draws one image in the palette's button text colour, scaled to fit and centred. The tinted copy
 * is made when the image or the palette changes, so a repaint has only to scale it.
 */
#include "uikit/ImageButton.h"

#include <QEvent>
#include <QPainter>

#include "uikit/ImageView.h"

namespace uikit {

ImageButton::ImageButton(QImage image, QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setImage(std::move(image));
}

void ImageButton::setImage(QImage image) {
    image_ = std::move(image);
    tinted_ = image_.isNull() ? QImage() : tinted(image_, imageColor());
    update();
}

QColor ImageButton::imageColor() const { return palette().color(QPalette::ButtonText); }

QSize ImageButton::sizeHint() const { return QSize(28, 28); }

void ImageButton::paintEvent(QPaintEvent*) {
    if (tinted_.isNull()) return;
    const QRect area = contentsRect();
    // A 40x20 image in a 28x28 area is fitted to 28x14, and half the spare height, 7, goes above
    // it.
    const QSize fitted = tinted_.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tinted_);
}

void ImageButton::changeEvent(QEvent* event) {
    // The copy has the old colour baked in, so it is made afresh from the untinted original.
    if (event->type() == QEvent::PaletteChange && !image_.isNull()) tinted_ = tinted(image_, imageColor());
    QAbstractButton::changeEvent(event);
}

}  // namespace uikit
