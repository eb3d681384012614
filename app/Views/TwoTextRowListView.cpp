/*
 * Sends a mouse click and the Return or Enter key down the same path, onSelect with the row
 * number, and leaves other keys to QListView.
 */
#include "app/Views/TwoTextRowListView.h"

#include <QKeyEvent>

#include "app/Views/TwoTextRowDelegate.h"

namespace app {

TwoTextRowListView::TwoTextRowListView(int numberRole, QWidget* parent) : QListView(parent) {
    setItemDelegate(new TwoTextRowDelegate(numberRole, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onSelect) onSelect(index.row());
    });
}

void TwoTextRowListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Without a current row or a callback the key goes on to QListView, so its default handling
    // still applies.
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onSelect)
        return onSelect(current.row());
    QListView::keyPressEvent(event);
}

}  // namespace app
