#pragma once
// One row of a bubble selection list: a plain button whose label is the
// bubble of its item. The row spans the list's width W; the bubble is
// 0.9 x W wide and centred, the row at least 44 high. The bubble's own
// parts take no clicks, so a click anywhere on the row is one click of the
// button. Main thread.

#include <QAbstractButton>

#include <functional>
#include <memory>

#include "framework/DazErer/BubbleItem.h"

namespace framework {

class BubbleView;

class BubbleSelectionRow : public QAbstractButton {
    Q_OBJECT
public:
    BubbleSelectionRow(std::shared_ptr<BubbleItem> item, std::function<void()> action, QWidget* parent = nullptr);

    // The same row for another value of its item: a new bubble when the item
    // is another object, else the bubble reads its item again.
    void showItem(std::shared_ptr<BubbleItem> item, std::function<void()> action);

    BubbleView* bubble() const { return bubble_; }
    static double bubbleWidth(int rowWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeBubble(std::shared_ptr<BubbleItem> item);
    void placeBubble();
    QRect bubbleFrame(int rowWidth) const;

    std::function<void()> action_;
    BubbleView* bubble_ = nullptr;
};

}  // namespace framework
