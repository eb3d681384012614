#pragma once
// Decoding pictures of the chat (received attachments, animated images) off
// the main thread, never at full size and never past fixed limits: a crafted
// file declares huge sides, thousands of frames or gigabytes of pixels. Past
// any limit only the first frame is decoded, as a still; Qt's allocation
// limit refuses a single frame that would not fit. Pure functions, any thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace app {

struct ImageLimits {
    int maxSide = 8192;                       // of the source, in pixels
    int maxFrames = 300;
    std::int64_t maxDecodedBytes = 64 << 20;  // all frames at the source size
};

struct DecodedImage {
    std::vector<QImage> frames;  // empty: nothing could be decoded
    double duration = 0;         // seconds of one loop; 0 for a still
    QSize sourceSize;            // as the data declares it
    bool animated() const { return frames.size() > 1 && duration > 0; }
};

// The size of a thumbnail whose larger side is at most `maxSide`: the
// source's aspect, never larger than the source.
QSize thumbnailSize(QSize source, int maxSide);

// Still or animated data at a thumbnail no larger than `size`'s larger
// side. An animated image (GIF) shows every frame for the first frame's
// delay (0 counts as 0.1 s), so its loop lasts that delay times the frames
// that decoded; frames that fail are skipped.
DecodedImage decodeImage(const QByteArray& data, QSize size, const ImageLimits& limits = {});

// The size a picture takes in a bubble `maxWidth` wide: its own when it is
// narrower, else the largest of its aspect within maxWidth × 1.6 maxWidth.
QSizeF bubbleImageSize(QSizeF image, double maxWidth);

}  // namespace app
