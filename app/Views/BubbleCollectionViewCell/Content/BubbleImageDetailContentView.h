#pragma once
// The picture content of a bubble: a chat attachment's thumbnail (from the
// thumbnail cache, the placeholder until it is made or when the file is no
// picture), a picture file, or a given image. size() measures without a
// view: the picture's own size when narrower than the width, else the
// largest of its aspect within width × 1.6 width; no picture measures 0 × 0.
// A thumbnail that arrives later redraws the view; an animated attachment
// plays in a GIFView over it. Main thread.

#include <QImage>

#include "app/Views/AttachmentThumbnailCache.h"
#include "app/Views/BubbleCollectionViewCell/Content/GIFView.h"
#include "app/Views/BubbleCollectionViewCell/BubbleDetailContentView.h"

namespace app {

class BubbleImageDetailContentView : public BubbleDetailContentView {
    Q_OBJECT
public:
    explicit BubbleImageDetailContentView(QWidget* parent = nullptr,
                                          AttachmentThumbnailCache* thumbnails = nullptr);

    void fillWithContent(const framework::BubbleDetailContent& content) override;
    void resetContent() override;
    static QSizeF size(double maxWidth, const framework::BubbleDetailContent& content);
    static QSizeF size(double maxWidth, const framework::BubbleDetailContent& content,
                       AttachmentThumbnailCache& thumbnails);

    // The picture shown now (null for none).
    const QImage& image() const { return image_; }
    // Plays an animated attachment; hidden otherwise.
    GIFView* gifView() const { return gifView_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Picture {
        QImage image;       // what is drawn
        QSizeF size;        // what it measures at (a thumbnail's source size)
        QByteArray animation;
    };
    static Picture pictureFor(const framework::BubbleDetailContent& content, AttachmentThumbnailCache& thumbnails);

    AttachmentThumbnailCache* thumbnails_;
    framework::BubbleDetailContent content_;
    QImage image_;
    GIFView* gifView_;
};

}  // namespace app
