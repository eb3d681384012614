#pragma once
// The item model of a log file's shown lines: one row per line of the log
// view model, read only; reset once whenever the model's lines change, so a
// view asks only for the rows it shows. Main thread.

#include <QAbstractListModel>

namespace app {

class LogViewModel;

class LogLinesModel : public QAbstractListModel {
public:
    explicit LogLinesModel(LogViewModel& lines, QObject* parent = nullptr);

    // Without the base's checks through the virtual row and column counts:
    // the list view asks for every row's index each time it lays out.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    LogViewModel& lines_;
};

}  // namespace app
