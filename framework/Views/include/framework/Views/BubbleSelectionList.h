#pragma once
// The item-type-free part of BubbleSelectionView: the stack of a
// full-width filler, the rows and a closing spacer on the theme's
// background. Main thread.

#include <QWidget>

#include <vector>

#include "framework/Views/BubbleSelectionRow.h"

class QVBoxLayout;

namespace framework {

class FullWidth;

class BubbleSelectionList : public QWidget {
public:
    int rowCount() const { return static_cast<int>(rows_.size()); }
    BubbleSelectionRow* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    FullWidth* fullWidth() const { return fullWidth_; }
    void refresh();

protected:
    explicit BubbleSelectionList(QWidget* parent);
    // Shows `rows` in this order; rows shown before and not listed go.
    void placeRows(const std::vector<BubbleSelectionRow*>& rows);
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* stack_;
    FullWidth* fullWidth_;
    std::vector<BubbleSelectionRow*> rows_;
};

}  // namespace framework
