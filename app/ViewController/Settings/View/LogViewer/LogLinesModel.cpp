/*
 * Presents the lines of a LogViewModel as a one-column list for a Qt view. It stores no lines:
 * counts and texts are asked from the view model at each call, and a change there resets the whole
 * list.
 */
#include "app/ViewController/Settings/View/LogViewer/LogLinesModel.h"

#include "app/ViewController/Settings/View/LogViewer/LogViewModel.h"

namespace app {

// Both the reference and the callback's plain `this` need the two objects to live together: lines
// must outlast every use of this model and report no change after its end.
LogLinesModel::LogLinesModel(LogViewModel& lines, QObject* parent) : QAbstractListModel(parent), lines_(lines) {
    lines_.onLinesChanged([this] {
        beginResetModel();
        endResetModel();
    });
}

QModelIndex LogLinesModel::index(int row, int column, const QModelIndex& parent) const {
    // Checked against the current count: with 3 lines, row 2 is the last valid one and row 3 gives
    // an invalid index.
    if (parent.isValid() || column != 0 || row < 0 || static_cast<std::size_t>(row) >= lines_.lineCount()) return {};
    return createIndex(row, 0);
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    // Lines have no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(lines_.lineCount());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    // The tool tip shows a line too long for the view whole.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.row() >= rowCount()) return {};
    return lines_.line(static_cast<std::size_t>(index.row()));
}

Qt::ItemFlags LogLinesModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace app
