/*
 * Makes a one-pixel image of a colour, keeping its alpha.
 */
#include "app/Views/ColorImage.h"

namespace app {

QImage imageWithColor(const QColor& color) {
    QImage image(1, 1, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    image.fill(color);
    return image;
}

}  // namespace app
