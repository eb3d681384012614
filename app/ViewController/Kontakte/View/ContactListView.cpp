#include "app/ViewController/Kontakte/View/ContactListView.h"

namespace app {

bool ContactListView::selectable(int row) const {
    return !isRowHidden(row) && (model()->flags(model()->index(row, 0, rootIndex())) & Qt::ItemIsSelectable);
}

QModelIndex ContactListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if ((action != MovePageDown && action != MovePageUp) || !model()) return QListView::moveCursor(action, modifiers);
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0) return {};
    const bool down = action == MovePageDown;
    const QModelIndex current = currentIndex();
    const int fromY = current.isValid() ? visualRect(current).center().y() : 0;
    const int targetY = fromY + (down ? 1 : -1) * viewport()->height();
    // The rows lie top to bottom: the first whose bottom reaches the target.
    int low = 0, high = rows - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (visualRect(model()->index(middle, 0, rootIndex())).bottom() < targetY) low = middle + 1;
        else high = middle;
    }
    const int start = low;
    // A header is passed in the direction of the step, at the end of the
    // list the step goes back to the nearest contact.
    for (const int step : {down ? 1 : -1, down ? -1 : 1})
        for (int row = start; row >= 0 && row < rows; row += step)
            if (selectable(row)) return model()->index(row, 0, rootIndex());
    return current;
}

}  // namespace app
