#include "framework/Views/BubbleSelectionList.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "framework/Views/BubbleView.h"
#include "framework/Views/FullWidth.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace framework {

namespace {

constexpr int kSelectionRowSpacing = 8;

}  // namespace

BubbleSelectionList::BubbleSelectionList(QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)), fullWidth_(new FullWidth(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(kSelectionRowSpacing);
    stack_->addWidget(fullWidth_);
    stack_->addStretch();
}

void BubbleSelectionList::placeRows(const std::vector<BubbleSelectionRow*>& rows) {
    for (BubbleSelectionRow* row : rows_) {
        stack_->removeWidget(row);
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) delete row;
    }
    rows_ = rows;
    // After the filler, before the closing spacer.
    int index = 1;
    for (BubbleSelectionRow* row : rows_) {
        stack_->insertWidget(index++, row);
        row->show();
    }
}

void BubbleSelectionList::refresh() {
    for (BubbleSelectionRow* row : rows_) row->bubble()->refresh();
    update();
}

void BubbleSelectionList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), uikit::toQColor(environmentTheme(this)->defaultBackgroundColor()));
}

}  // namespace framework
