#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace app {

QSize thumbnailSize(QSize source, int maxSide) {
    if (source.isEmpty() || maxSide <= 0) return {};
    if (std::max(source.width(), source.height()) <= maxSide) return source;
    return source.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSizeF bubbleImageSize(QSizeF image, double maxWidth) {
    if (image.isEmpty()) return {0, 0};
    if (image.width() < maxWidth) return image;
    return image.scaled(maxWidth, 1.6 * maxWidth, Qt::KeepAspectRatio);
}

namespace {

// A GIF's logical screen as its header declares it: Qt reports the first
// frame's area instead, which a crafted file keeps small.
QSize declaredSize(const QByteArray& data, QSize reported) {
    if (data.size() < 10 || !data.startsWith("GIF8")) return reported;
    const auto byte = [&data](int at) { return static_cast<int>(static_cast<unsigned char>(data[at])); };
    const QSize screen(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
    return reported.isValid() ? reported.expandedTo(screen) : screen;
}

}  // namespace

DecodedImage decodeImage(const QByteArray& data, QSize size, const ImageLimits& limits) {
    DecodedImage result;
    if (data.isEmpty()) return result;
    QByteArray bytes = data;  // QBuffer needs a non-const array; shares the data
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Qt counts this limit in MiB, per decoded frame.
    reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(1, limits.maxDecodedBytes >> 20)));
    if (!reader.canRead()) return result;
    result.sourceSize = declaredSize(data, reader.size());
    const QSize source = result.sourceSize;
    const bool sourceFits = source.isValid() && std::max(source.width(), source.height()) <= limits.maxSide;
    const std::int64_t frameBytes = source.isValid() ? static_cast<std::int64_t>(source.width()) * source.height() * 4 : 0;
    const int maxSide = std::max(size.width(), size.height());
    const QSize target = thumbnailSize(source.isValid() ? source : QSize(maxSide, maxSide), maxSide);
    if (target.isValid()) reader.setScaledSize(target);

    QImage first = reader.read();
    if (first.isNull()) return result;
    const int firstDelay = reader.nextImageDelay();
    result.frames.push_back(std::move(first));
    if (!reader.supportsAnimation() || !sourceFits) return result;

    // Frames are counted while they are read (a file's own count is not
    // trusted): past a limit the first frame stays, as a still.
    const double delay = firstDelay > 0 ? firstDelay / 1000.0 : 0.1;
    std::vector<QImage> frames;
    frames.push_back(result.frames.front());
    while (reader.canRead()) {
        const auto count = static_cast<std::int64_t>(frames.size()) + 1;
        if (count > limits.maxFrames || frameBytes * count > limits.maxDecodedBytes) return result;
        QImage frame = reader.read();
        if (frame.isNull()) break;
        frames.push_back(std::move(frame));
    }
    if (frames.size() < 2) return result;
    result.frames = std::move(frames);
    result.duration = delay * static_cast<double>(result.frames.size());
    return result;
}

}  // namespace app
