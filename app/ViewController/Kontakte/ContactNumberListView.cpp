/*
 * Shows a model's numbers as a frameless list of two-line rows and reports a pick by its row
 * number through onSelect, from a click or from Return and Enter. A right click lets onMenu fill a
 * context menu for the row under the pointer. Both callbacks are tested at the moment of use, so
 * they may be set after construction.
 */
#include "app/ViewController/Kontakte/ContactNumberListView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

#include "app/ViewController/Kontakte/ContactNumberListModel.h"
#include "app/Views/TwoTextRowDelegate.h"

namespace app {

ContactNumberListView::ContactNumberListView(ContactNumberListModel* model, QWidget* parent) : QListView(parent) {
    model->setParent(this);
    setModel(model);
    auto* delegate = new TwoTextRowDelegate(ContactNumberListModel::numberRole, this);
    setItemDelegate(delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // The table lays its rows out by their heights: this row is as high as
    // the numbers it shows at once.
    const int rowHeight = std::max(TwoTextRowDelegate::kRowHeight, fontMetrics().height() + 16);
    // Computed once from the rows present now, so the model has to be filled before it is passed
    // in. Rows beyond kShownRows are reached by scrolling.
    setFixedHeight(std::min(model->rowCount(), kShownRows) * rowHeight + 2 * frameWidth());
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onSelect) onSelect(index.row());
    });
}

void ContactNumberListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onSelect)
        return onSelect(current.row());
    QListView::keyPressEvent(event);
}

void ContactNumberListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !onMenu) return event->ignore();
    QMenu menu(this);
    // A callback that adds no entry leaves the menu empty, and nothing pops up.
    onMenu(index.row(), menu);
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

}  // namespace app
