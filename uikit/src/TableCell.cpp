/*
 * One table row: an image, a title, a detail text and an accessory side by side, over a background
 * the cell paints itself. Parts not in use are hidden, and the layout then gives them no room. A
 * left press followed by a release inside the cell emits tapped, which the table turns into a row
 * selection.
 */
#include "uikit/TableCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace uikit {

TableCell::TableCell(Style style, QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), image_(new QLabel(this)), text_(new QLabel(this)),
      detail_(new QLabel(this)), accessoryLabel_(new QLabel(this)) {
    // A cell's texts are names and numbers from outside as often as not.
    for (QLabel* label : {text_, detail_, accessoryLabel_}) label->setTextFormat(Qt::PlainText);
    setMinimumHeight(44);
    layout_->setContentsMargins(16, 4, 16, 4);
    image_->hide();
    layout_->addWidget(image_);
    // The title alone stretches, which pushes the detail and the accessory to the right edge.
    layout_->addWidget(text_, 1);
    layout_->addWidget(detail_);
    detail_->setVisible(style == Style::value1);
    detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout_->addWidget(accessoryLabel_);
    accessoryLabel_->hide();
}

void TableCell::setImage(const QImage& image) {
    image_->setPixmap(QPixmap::fromImage(image));
    // A null image hides the label again, so the title moves back to the left margin.
    image_->setVisible(!image.isNull());
}

void TableCell::setTitleColor(const QColor& color) {
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, color);
    text_->setPalette(p);
}

void TableCell::setDetailColor(const QColor& color) {
    QPalette p = detail_->palette();
    p.setColor(QPalette::WindowText, color);
    detail_->setPalette(p);
}

void TableCell::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void TableCell::setAccessoryType(Accessory accessory) {
    accessory_ = accessory;
    // The accessory's numeric value is the index, so the marks must follow the order of the enum
    // and cover each of its values.
    static const char* const marks[] = {"", "\u203A", "\u24D8 \u203A", "\u2713", "\u24D8"};
    accessoryLabel_->setText(QString::fromUtf8(marks[static_cast<int>(accessory)]));
    // A custom view takes precedence over the mark. The type is stored all the same, so the mark
    // comes back when the view is removed.
    accessoryLabel_->setVisible(accessory != Accessory::none && !accessoryView_);
}

void TableCell::setAccessoryView(QWidget* view) {
    if (accessoryView_) accessoryView_->deleteLater();
    accessoryView_ = view;
    if (view) {
        view->setParent(this);
        layout_->addWidget(view);
        // A change of parent hides a widget, so it has to be shown again.
        view->show();
    }
    accessoryLabel_->setVisible(accessory_ != Accessory::none && !accessoryView_);
}

void TableCell::setHighlighted(bool on) {
    highlighted_ = on;
    update();
}

void TableCell::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    // Accepting the event keeps it from going on to the parent widget.
    event->accept();
}

void TableCell::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    // The release arrives here even when the pointer has left the cell, so dragging out before
    // letting go cancels the tap.
    if (pressed_ && inside && acceptsTaps_) Q_EMIT tapped();
    pressed_ = false;
    event->accept();
}

void TableCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // darker(115) divides the brightness by 1.15, so the highlight follows whatever background is
    // set.
    painter.fillRect(rect(), highlighted_ ? background_.darker(115) : background_);
}

}  // namespace uikit
