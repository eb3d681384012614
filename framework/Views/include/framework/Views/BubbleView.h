#pragma once
// The bubble of one bubble item: date line, title and text body on a
// background with rounded inner corners, the status icon at the outer edge,
// the avatar straddling the inner edge and a count badge below it. It reads
// the item and the theme of its environment when built and when refresh()
// is called; it observes neither. Main thread.

#include <QWidget>

#include <memory>

#include "framework/DazErer/BubbleItem.h"

class QLabel;

namespace framework {

class AvatarViewProtocol;

class BubbleView : public QWidget {
public:
    // BubbleView(item:width:): `width` is the bubble's own width.
    BubbleView(std::shared_ptr<BubbleItem> item, double width, QWidget* parent = nullptr);
    ~BubbleView() override;

    const std::shared_ptr<BubbleItem>& item() const { return item_; }
    double width() const { return width_; }
    double cornerRadius() const { return cornerRadius_; }
    double avatarSize() const { return avatarSize_; }
    double defaultTextPadding() const { return defaultTextPadding_; }
    // The bubble's rectangle in this view's coordinates.
    QRect bubbleRect() const;

    // Reads the item and the theme again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDecorations();

    std::shared_ptr<BubbleItem> item_;
    double width_;
    double cornerRadius_ = 10;
    double avatarSize_ = 44;
    double defaultTextPadding_ = 4;
    QWidget* bubble_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* badge_ = nullptr;
    std::unique_ptr<AvatarViewProtocol> avatar_;
};

}  // namespace framework
