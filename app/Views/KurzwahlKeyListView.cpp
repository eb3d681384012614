#include "app/Views/KurzwahlKeyListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>

#include "app/Views/KurzwahlKeyListModel.h"
#include "framework/L10n/L10n.h"

namespace app {

KurzwahlKeyListView::KurzwahlKeyListView(KurzwahlKeyListModel* model, QWidget* parent)
    : TwoTextRowListView(KurzwahlKeyListModel::numberRole, parent) {
    setModel(model);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
}

void KurzwahlKeyListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->key() == Qt::Key_Delete && onDelete) return onDelete(current.row());
    TwoTextRowListView::keyPressEvent(event);
}

void KurzwahlKeyListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !onDelete) return event->ignore();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("kurzwahlRowMenu"));
    const int row = index.row();
    connect(menu.addAction(QString::fromStdString(framework::L10n::delete_())), &QAction::triggered, this,
            [this, row] {
                if (onDelete) onDelete(row);
            });
    menu.exec(event->globalPos());
}

// Only a key row of this same list is taken.
void KurzwahlKeyListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() != this) return event->ignore();
    QListView::dragEnterEvent(event);
}

void KurzwahlKeyListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) return event->ignore();
    QListView::dragMoveEvent(event);
}

// The drop lands on the key under the pointer; below the last key it
// lands on the last key.
void KurzwahlKeyListView::dropEvent(QDropEvent* event) {
    auto* keys = qobject_cast<KurzwahlKeyListModel*>(model());
    if (event->source() != this || !keys || keys->rowCount() == 0) return event->ignore();
    QModelIndex target = indexAt(event->position().toPoint());
    if (!target.isValid()) target = keys->index(keys->rowCount() - 1);
    if (!keys->dropMimeData(event->mimeData(), Qt::MoveAction, -1, -1, target)) return event->ignore();
    event->acceptProposedAction();
    setState(NoState);
    viewport()->update();
}

}  // namespace app
