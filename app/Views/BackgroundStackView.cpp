/*
 * Wraps a box layout without margins in a widget whose paintEvent() fills the whole area with the
 * stored colour, which setBackgroundColor() replaces before it schedules a repaint.
 */
#include "app/Views/BackgroundStackView.h"

#include <QPainter>

namespace app {

BackgroundStackView::BackgroundStackView(QBoxLayout::Direction direction, QWidget* parent)
    : QWidget(parent), stack_(new QBoxLayout(direction, this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

void BackgroundStackView::setBackgroundColor(std::optional<QColor> color) {
    color_ = std::move(color);
    update();
}

void BackgroundStackView::paintEvent(QPaintEvent*) {
    if (!color_ || !color_->isValid()) return;
    QPainter painter(this);
    painter.fillRect(rect(), *color_);
}

}  // namespace app
