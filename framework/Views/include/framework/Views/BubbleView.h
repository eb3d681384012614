#pragma once
// The bubble of one bubble item: date line, title and text body on a
// background with rounded inner corners, the status icon at the outer edge,
// the avatar straddling the inner edge and a count badge below it.
//
// A right-aligned item's bubble stands at the view's trailing side with
// rounded left corners, a left-aligned one at the leading side with rounded
// right corners. The bubble is exactly `width` wide and at least 44 high;
// the avatar column (avatar, then badge when the count is above 0) is
// centred on the inner edge and moved outward by half the avatar size, the
// status icon sits 20 x 20 at the outer edge. Leave room beside the bubble
// for the half avatar that stands outside it; the view itself is at least
// as tall as the avatar column, so nothing of it is cut off.
//
// It reads the item (alignment, date text, title and its colour path,
// detail content, status image, avatar data source, current badge count)
// and the theme of its environment when built and on refresh(); it
// observes neither. Main thread.

#include <QWidget>

#include <memory>

#include "framework/DazErer/BubbleItem.h"

class QLabel;

namespace framework {

class BubbleTextContentView;
class RoundedCorners;
class SAvatarView;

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
    // The parts, for hosts and tests; the avatar is null while the item has
    // no data source.
    RoundedCorners* background() const { return bubble_; }
    QLabel* dateLabel() const { return dateLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }
    BubbleTextContentView* textContentView() const { return textView_; }
    QLabel* statusIcon() const { return statusIcon_; }
    QLabel* badge() const { return badge_; }
    QWidget* avatar() const;

    // Reads the item and the theme again.
    void refresh();
    // A new bubble width (as a new view value of the host would give).
    void setWidth(double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDecorations();
    bool rightAligned() const;
    int decorationColumnHeight() const;

    std::shared_ptr<BubbleItem> item_;
    double width_;
    double cornerRadius_ = 10;
    double avatarSize_ = 44;
    double defaultTextPadding_ = 4;
    RoundedCorners* bubble_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    BubbleTextContentView* textView_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* badge_ = nullptr;
    std::unique_ptr<SAvatarView> avatar_;
};

}  // namespace framework
