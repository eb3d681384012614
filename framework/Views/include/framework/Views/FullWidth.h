#pragma once
// A filler that takes the whole width its parent offers and no height: put
// first in a vertical stack, it makes the stack as wide as offered even
// when every other child is narrower or centred. Main thread.

#include <QWidget>

namespace framework {

class FullWidth : public QWidget {
public:
    explicit FullWidth(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace framework
