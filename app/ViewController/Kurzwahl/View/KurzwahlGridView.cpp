/*
 * Sets up an icon grid and turns drops and clicks into row numbers for its callbacks. Enter, move
 * and drop all ask acceptsDrag, so a drag is judged by the same rule at each stage. The grid
 * changes no order itself; it only reports source and destination.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlGridView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "app/ViewController/Kurzwahl/View/KurzwahlCellDelegate.h"

namespace app {

KurzwahlGridView::KurzwahlGridView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Snap);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// With ten keys a drop below them gives row 9. An empty or absent model gives -1, which dropEvent
// does not report.
int KurzwahlGridView::destinationRow(const QPoint& position) const {
    const QModelIndex at = indexAt(position);
    if (at.isValid()) return at.row();
    return model() ? model()->rowCount() - 1 : -1;
}

bool KurzwahlGridView::acceptsDrag(const QDropEvent& event) const {
    // A drag from another application has a null source and fails here. An unset canMove permits
    // the move.
    if (event.source() != this || (canMove && !canMove())) return false;
    const QMimeData* mime = event.mimeData();
    // One key identifier: a drag of several keys is refused.
    return mime && mime->hasText() && !mime->text().isEmpty() && !mime->text().contains(QLatin1Char('\n'));
}

void KurzwahlGridView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrag(*event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void KurzwahlGridView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(*event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void KurzwahlGridView::dropEvent(QDropEvent* event) {
    if (!acceptsDrag(*event)) return event->ignore();
    const QModelIndexList dragged = selectedIndexes();
    // Without exactly one selected key the current one is taken; if there is none, its row is -1
    // and no move follows.
    const int source = dragged.size() == 1 ? dragged.front().row() : currentIndex().row();
    const int destination = destinationRow(event->position().toPoint());
    // The view itself never moves rows: the new order comes back from the
    // list model once it is stored.
    event->setDropAction(Qt::IgnoreAction);
    // Accepted, but with IgnoreAction: after a MoveAction, Qt's item view would remove the dragged
    // row from the model.
    event->accept();
    if (source >= 0 && destination >= 0 && onMove) onMove(source, destination);
}

void KurzwahlGridView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && event->button() == Qt::LeftButton &&
        KurzwahlCellDelegate::detailButtonRect(visualRect(at)).contains(event->position().toPoint()) &&
        onDetailButton) {
        // Returning before the base class handler keeps this release from also counting as a click
        // on the key. If no callback is set, it is an ordinary click.
        onDetailButton(at.row());
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

}  // namespace app
