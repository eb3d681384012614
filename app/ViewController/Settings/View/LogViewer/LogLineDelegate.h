#pragma once
// Draws a log line with the application-state signs the log formatter puts
// in front of each message (green circle, yellow, red and blue squares,
// shrug) as drawn marks in their colours: few desktop fonts carry those
// pictographs, and without one the line shows a missing-glyph box where
// the state should be read. Every other line is drawn as Qt draws it.

#include <QStyledItemDelegate>

namespace app {

class LogLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace app
