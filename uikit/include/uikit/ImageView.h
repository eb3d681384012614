#pragma once
// Shows one image, or cycles through animation frames on the main queue's
// clock (so tests drive it with a fake clock). A template image is drawn
// in the tint colour, keeping its alpha. Main thread.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace uikit {

enum class RenderingMode { original, alwaysTemplate };
enum class ContentMode { aspectFit, aspectFill, scaleToFill };

struct Image {
    QImage image;
    RenderingMode mode = RenderingMode::original;
    bool isNull() const { return image.isNull(); }
};

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    const Image& image() const { return image_; }
    void setImage(Image image);
    bool hasImage() const { return !image_.isNull(); }

    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor& color);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // Rounds the drawing to a circle of this radius (0: square).
    void setCornerRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }

    const std::vector<Image>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<Image> frames);
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    double animationDuration() const { return animationDuration_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The frame shown while animating.
    std::size_t currentFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleNextFrame();
    const Image* shownImage() const;

    Image image_;
    QColor tintColor_{Qt::black};
    QColor backgroundColor_;
    ContentMode contentMode_ = ContentMode::aspectFit;
    double cornerRadius_ = 0;
    std::vector<Image> animationImages_;
    double animationDuration_ = 0;
    bool animating_ = false;
    std::size_t frame_ = 0;
    // Bumped on every start and stop so frames scheduled earlier lapse.
    std::shared_ptr<std::uint64_t> generation_;
};

// `image` with every visible pixel in `color`, alpha kept.
QImage tinted(const QImage& image, const QColor& color);

}  // namespace uikit
