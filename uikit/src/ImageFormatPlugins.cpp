#include "uikit/ImageFormatPlugins.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "platform/GlobalQueue.h"

namespace uikit {

void loadImageFormatPluginsSoon() {
    platform::GlobalQueue::async([] {
        // A writer offers every plugin the format before its own encoder,
        // so one small encode opens them all.
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::transparent);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.write(pixel);
    });
}

}  // namespace uikit
