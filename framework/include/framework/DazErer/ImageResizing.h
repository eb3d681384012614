#pragma once
// Scaling an image to a size, and surrounding it with a transparent margin.
// They draw into a new transparent canvas. Main thread (QPainter on images
// is safe elsewhere too, but the screen scale is read from the application).

#include <QImage>
#include <QSizeF>

#include <optional>

namespace framework {

// Stretched to fill `targetSize` (points) at the main screen's scale; none
// for an empty size.
std::optional<QImage> resized(const QImage& image, QSizeF targetSize);
// The image at its own size and scale with `inset` points around it.
QImage withInsets(const QImage& image, double inset);
// One margin per side. Negative margins cut the image off; margins that
// leave no canvas give the image unchanged.
QImage withInset(const QImage& image, double top, double left, double bottom, double right);

}  // namespace framework
