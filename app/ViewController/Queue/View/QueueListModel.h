#pragma once
// The queue list of the call-centre screen as a Qt item model, and the sort
// proxy the queue table shows it through.
//
// Columns: status, name, waiting, agents, rework, paused, buttons. Names
// show on one line: control and bidirectional-override characters become
// blanks and very long names are cut (the view elides the rest).
//
// Sorting: by status in the order offline, active, paused, in rework; by
// name with the locale's collation, digit runs compared as numbers (9
// before 10); the counts by value (the same order their decimal texts
// take); the buttons column does not sort. Until a column is chosen the
// rows are sorted by queue id. Equal rows keep the model's order.
// Main thread.

#include <QAbstractTableModel>
#include <QCollator>
#include <QColor>
#include <QSortFilterProxyModel>

#include <optional>
#include <vector>

#include "app/ViewController/Queue/Model/QueueInfo.h"
#include "framework/Theme/Theme.h"

namespace app {

// Outside text as one line: controls, line breaks and bidirectional
// overrides become blanks; after `limit` characters an ellipsis ends it.
QString oneLineText(const std::string& text, int limit);

class QueueListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { statusColumn, nameColumn, waitingColumn, agentsColumn, reworkColumn, pausedColumn, buttonsColumn };
    static constexpr int kColumnCount = 7;
    enum Role { StatusColorRole = Qt::UserRole + 1, RowRole };
    // The longest name text a row shows.
    static constexpr int kShownNameLength = 256;

    explicit QueueListModel(QObject* parent = nullptr);

    void setList(std::vector<QueueInfo> list);
    const std::vector<QueueInfo>& list() const { return list_; }
    const QueueInfo& info(int row) const { return list_.at(static_cast<std::size_t>(row)); }
    // The theme the status colours come from.
    void setTheme(framework::ThemeRef theme);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The name as a row shows it.
    static QString shownName(const std::string& name);
    // The colour of the status circle: red offline, green active, orange
    // paused, purple in rework.
    static QColor statusColor(const framework::Theme& theme, velisto::AgentStatus status);
    // The sort key of a row's name (made on first use after a change).
    const QCollatorSortKey& nameKey(int row) const;

private:
    std::vector<QueueInfo> list_;
    std::vector<QString> shownNames_;
    mutable std::vector<std::optional<QCollatorSortKey>> nameKeys_;
    QCollator collator_;
    framework::ThemeRef theme_;
};

class QueueSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QueueSortProxy(QObject* parent = nullptr);
    // Sorts by queue id, ascending, until sortByColumn() is called.
    void sortById();
    void sortByColumn(int column, Qt::SortOrder order);
    bool sortsById() const { return byId_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool byId_ = true;
};

}  // namespace app
