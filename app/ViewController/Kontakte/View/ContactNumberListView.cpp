#include "app/ViewController/Kontakte/View/ContactNumberListView.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>

#include "app/ViewController/Kontakte/View/ContactNumberListModel.h"
#include "app/Views/TwoTextRowDelegate.h"

namespace app {

ContactNumberListView::ContactNumberListView(ContactNumberListModel* model, QWidget* parent)
    : TwoTextRowListView(ContactNumberListModel::numberRole, parent) {
    model->setParent(this);
    setModel(model);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // The table lays its rows out by their heights: this row is as high as
    // the numbers it shows at once.
    const int rowHeight = std::max(TwoTextRowDelegate::kRowHeight, fontMetrics().height() + 16);
    setFixedHeight(std::min(model->rowCount(), kShownRows) * rowHeight + 2 * frameWidth());
}

void ContactNumberListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !onMenu) return event->ignore();
    QMenu menu(this);
    onMenu(index.row(), menu);
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

}  // namespace app
