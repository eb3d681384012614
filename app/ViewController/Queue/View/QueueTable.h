#pragma once
// The multi-column queue table of the call-centre screen: status circle,
// name, the four counts and the row's agent-status buttons, sortable by
// clicking a header (the buttons column excepted), sorted by queue id
// until then. Rows follow the model's list whenever it is published.
// Widths on the desktop idiom: 25, flexible, 55, 45, 60, 40 and 280
// points; 1.3 times those elsewhere. Main thread.

#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <memory>

#include "app/ViewController/Queue/Model/QueueManagerViewModel.h"
#include "app/ViewController/Queue/View/QueueListModel.h"
#include "app/ViewController/Queue/View/TransitionButton.h"
#include "platform/Cancellable.h"

namespace app {

// The 20 × 20 status circle of a row, in the row's status colour.
class QueueStatusDelegate : public QStyledItemDelegate {
public:
    static constexpr int kDiameter = 20;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The five agent-status buttons of a row, painted in its cell; a click on
// an enabled one starts its run, hovering one shows its tooltip. Rows that
// hold more than the buttons place them through buttonArea().
class QueueButtonsDelegate : public QStyledItemDelegate {
public:
    QueueButtonsDelegate(const QueueListModel& queues, TransitionRuns& runs, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), queues_(queues), runs_(runs) {}
    // Where the buttons go in a cell: at its left edge with a little room.
    virtual QRect buttonArea(const QRect& cell) const { return cell.adjusted(2, 0, 0, 0); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    // The cell's background as the view draws it, without text.
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The queue of a cell, or null.
    const QueueInfo* infoAt(const QModelIndex& index) const;
    const QueueListModel& queues_;
    TransitionRuns& runs_;
};

class QueueTable : public QTableView {
    Q_OBJECT
public:
    explicit QueueTable(std::shared_ptr<QueueManagerViewModel> model, bool macIdiom, QWidget* parent = nullptr);
    ~QueueTable() override;

    // The widths in points; 0 for the flexible name column.
    static std::array<double, QueueListModel::kColumnCount> columnWidths(bool macIdiom);

    QueueListModel& queues() const { return *queues_; }
    QueueSortProxy& proxy() const { return *proxy_; }
    TransitionRuns& runs() const { return *runs_; }
    // Where the button of `transition` is drawn in the row shown at `row`.
    QRect buttonRect(int row, Transition transition) const;

protected:
    bool event(QEvent* event) override;

private:
    void headerClicked(int section);
    void followTheme();

    std::shared_ptr<QueueManagerViewModel> model_;
    QueueListModel* queues_;
    QueueSortProxy* proxy_;
    TransitionRuns* runs_;
    platform::Cancellable subscription_;
};

}  // namespace app
