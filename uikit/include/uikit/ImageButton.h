#pragma once
// A button that shows one image drawn as a template: its shape in the
// palette's button-text colour, fitted into the contents rectangle with its
// aspect ratio kept and centred (the free room on either side stays empty).
// A button stretched wider than its image therefore reads as "space, image,
// space". Main thread.

#include <QAbstractButton>
#include <QImage>

namespace uikit {

class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(QImage image = {}, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(QImage image);
    // The colour the image is drawn in now.
    QColor imageColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage image_;
    QImage tinted_;
};

}  // namespace uikit
