#pragma once
// A view of still or animated picture data (GIF, PNG, JPEG, anything Qt
// reads), decoded on Qt's global thread pool at the size the view is laid
// out with (rounded up to whole steps), within ImageLimits. New data starts
// a decode, and so does a view grown past the side its frames were decoded
// for, unless they are at the source's own size already; any other resize
// scales the frames it has. Each decode is tagged with a new generation; a
// result older than the newest started decode is dropped, so a slow stale
// decode never replaces the current picture. An animation shows every frame for the same time and
// loops; pause() holds the current frame, resume() goes on from it. The
// picture fills the view (aspect fill, clipped). Clicks pass through to
// the views behind it. Main thread.

#include <QByteArray>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/Views/BubbleCollectionViewCell/Content/ImageDecoding.h"

namespace app {

class GIFView : public QWidget {
    Q_OBJECT
public:
    explicit GIFView(QWidget* parent = nullptr);

    const QByteArray& data() const { return data_; }
    void setData(QByteArray data);
    // Decodes the data again at the current size.
    void reload();
    // The side the newest decode was started for (0 before any).
    int decodeSide() const { return decodeSide_; }

    // A decode's result; results of older generations are dropped.
    void deliver(std::uint64_t generation, DecodedImage image);
    std::uint64_t generation() const { return *generation_; }

    void pause();
    void resume();
    bool isAnimating() const { return timer_.isActive(); }

    // The frame shown now (null for none), the frames and one loop's length.
    QImage currentImage() const;
    std::size_t frameCount() const { return frames_.size(); }
    double duration() const { return duration_; }

signals:
    // A decode's result was applied.
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void advance();
    void startTimer();  // one frame's time, from the loop's length

    QByteArray data_;
    std::vector<QImage> frames_;
    double duration_ = 0;
    std::size_t current_ = 0;
    int decodeSide_ = 0;
    bool atSourceSize_ = false;  // the frames are as large as the source
    bool paused_ = false;
    QTimer timer_;
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace app
