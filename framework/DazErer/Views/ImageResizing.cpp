/*
 * Draws an image onto a new transparent premultiplied canvas, either stretched to a target size or
 * surrounded by empty margins. The canvas is allocated in pixels but carries its scale as device
 * pixel ratio, so all painting is done in points. Resizing takes the primary screen's ratio, while
 * adding insets keeps the image's own.
 */
#include "framework/DazErer/ImageResizing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace framework {

namespace {

double mainScreenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// A transparent canvas of `size` points at `scale`; null when it has no area.
QImage transparentCanvas(QSizeF size, double scale)
{
    // Points become whole pixels by rounding: 10.3 points at scale 2 give 20.6, hence 21 pixels.
    const int w = static_cast<int>(std::lround(size.width() * scale));
    const int h = static_cast<int>(std::lround(size.height() * scale));
    if (w <= 0 || h <= 0) return {};
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    return canvas;
}

}  // namespace

// The picture is stretched to fill `targetSize` without keeping its proportions; a size that
// rounds to no pixels gives nullopt.
std::optional<QImage> resized(const QImage& image, QSizeF targetSize)
{
    QImage canvas = transparentCanvas(targetSize, mainScreenScale());
    if (canvas.isNull()) return std::nullopt;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), targetSize), image);
    painter.end();
    return canvas;
}

QImage withInsets(const QImage& image, double inset) { return withInset(image, inset, inset, inset, inset); }

QImage withInset(const QImage& image, double top, double left, double bottom, double right)
{
    const QSizeF imageSize = image.deviceIndependentSize();
    QImage canvas = transparentCanvas(QSizeF(imageSize.width() + left + right, imageSize.height() + top + bottom),
                                      image.devicePixelRatio());
    // Negative insets can use up the whole area; the image is then returned unchanged.
    if (canvas.isNull()) return image;
    QPainter painter(&canvas);
    painter.drawImage(QRectF(QPointF(left, top), imageSize), image);
    painter.end();
    return canvas;
}

}  // namespace framework
