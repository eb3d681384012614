/*
 * Loads built-in PNG icons, scales them to a requested size and cuts their corners round. Pictures
 * travel between functions as IconBitmap, a packed array of premultiplied 32-bit pixels with a
 * scale, and become a QImage only for decoding and painting. Sizes and radii are given in points
 * and multiplied by the scale to reach pixels. Failures along the way surface as nullopt.
 */
#include "framework/Icons/IconImage.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "IconResources.h"

namespace framework {

namespace {

// Bitmaps larger than this are refused rather than allocated.
constexpr double kMaxPixels = 16384.0 * 16384.0;

std::optional<QImage> transparentImage(int width, int height) {
    // The product is computed as double, since two large int sides could overflow; exactly 16384
    // by 16384 is still accepted.
    if (width <= 0 || height <= 0 || static_cast<double>(width) * height > kMaxPixels) return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    return image;
}

IconBitmap toBitmap(const QImage& source, double scale) {
    // The conversion guarantees one 32-bit word per pixel, which the row copies below rely on.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    IconBitmap bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    bitmap.scale = scale;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width, image.constScanLine(y),
                    static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t));
    }
    return bitmap;
}

// Expects `pixels` to hold at least width times height entries, as toBitmap produces.
QImage toQImage(const IconBitmap& bitmap) {
    QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(image.scanLine(y), bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width,
                    static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t));
    }
    return image;
}

int pixels(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

}  // namespace

std::optional<IconBitmap> iconResource(std::string_view resourceName) {
    const auto bytes = detail::iconResourceBytes(resourceName);
    if (!bytes) return std::nullopt;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), "PNG"))
        return std::nullopt;
    // A decoded resource gets scale 1, so one point equals one pixel here.
    return toBitmap(image, 1.0);
}

std::optional<IconBitmap> image(const IconInfo& icon, IconSize size, double scale) {
    // Written as a negation so that a NaN scale is refused as well as zero and negative ones.
    if (!(scale > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return std::nullopt;
    // An icon without a name falls back to the resource "AppIcon_RAW".
    const auto picture = iconResource(icon.iconName.value_or("AppIcon") + "_RAW");
    if (!picture) return std::nullopt;
    auto canvas = transparentImage(pixels(size.width, scale), pixels(size.height, scale));
    if (!canvas) return std::nullopt;
    {
        // The block ends the painter before the canvas is read below.
        QPainter painter(&*canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, canvas->width(), canvas->height()), toQImage(*picture));
    }
    // The radius follows the width: an icon 110 points wide gets corners of 20 points.
    return withRoundedCorners(toBitmap(*canvas, scale), size.width / 5.5);
}

std::optional<IconBitmap> withRoundedCorners(const IconBitmap& picture, std::optional<double> radius) {
    if (picture.width <= 0 || picture.height <= 0 || !(picture.scale > 0)) return std::nullopt;
    const IconSize size = picture.size();
    const double limit = std::min(size.width, size.height) / 2;
    // A missing or non-positive radius means half the shorter side, which turns a square into a
    // circle. Larger radii are capped there: for 60 by 40 points, 30 becomes 20.
    const double cornerRadius = (radius && *radius > 0) ? std::min(*radius, limit) : limit;

    auto canvas = transparentImage(picture.width, picture.height);
    if (!canvas) return std::nullopt;
    {
        QPainter painter(&*canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The path is in pixels, so 20 points at scale 2 become 40.
        const double r = cornerRadius * picture.scale;
        clip.addRoundedRect(QRectF(0, 0, picture.width, picture.height), r, r);
        painter.setClipPath(clip);
        painter.drawImage(0, 0, toQImage(picture));
    }
    return toBitmap(*canvas, picture.scale);
}

}  // namespace framework
