#pragma once
// The call-centre screen's queue list for narrow windows: one row per queue
// holding the queue's information (CompactOptionQueueInfoView: status
// circle, name, and the four counts as keyed labels) and its agent-status
// buttons. With a compact size class the information stands above the
// buttons, both across the full width; otherwise they stand side by side.
// Rows are painted by a delegate (no widget per row) and follow the model's
// list whenever it is published. Main thread.

#include <QListView>
#include <QStyledItemDelegate>

#include <memory>

#include "app/ViewController/Queue/Model/QueueManagerViewModel.h"
#include "app/ViewController/Queue/View/QueueListModel.h"
#include "app/ViewController/Queue/View/QueueTable.h"
#include "app/ViewController/Queue/View/TransitionButton.h"
#include "platform/Cancellable.h"
#include "uikit/ViewController.h"

namespace app {

// The information part of one row.
struct CompactOptionQueueInfoView {
    static constexpr int kCircle = 20;
    // The four counts: title and decimal text, in the order waiting,
    // agents, rework, paused.
    static std::array<std::pair<QString, QString>, 4> keyedLabels(const QueueInfo& info);
    static QSize sizeHint(uikit::UserInterfaceSizeClass sizeClass, const QFontMetrics& metrics, int width);
    static void paint(QPainter& painter, const QRect& rect, const QueueInfo& info, const QString& shownName,
                      uikit::UserInterfaceSizeClass sizeClass, const QColor& circle, const QColor& text,
                      const QFont& font);
};

// A whole row: the information and the buttons.
class CompactQueueDelegate : public QueueButtonsDelegate {
public:
    using QueueButtonsDelegate::QueueButtonsDelegate;
    void setSizeClass(uikit::UserInterfaceSizeClass sizeClass) { sizeClass_ = sizeClass; }
    // Where the row's information and buttons go inside `row`.
    QRect infoRect(const QRect& row) const;
    QRect buttonArea(const QRect& row) const override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    uikit::UserInterfaceSizeClass sizeClass_ = uikit::UserInterfaceSizeClass::unspecified;
};

class CompactOptionQueueTable : public QListView {
    Q_OBJECT
public:
    explicit CompactOptionQueueTable(std::shared_ptr<QueueManagerViewModel> model, QWidget* parent = nullptr);
    ~CompactOptionQueueTable() override;

    void setHorizontalSizeClass(uikit::UserInterfaceSizeClass sizeClass);
    uikit::UserInterfaceSizeClass horizontalSizeClass() const { return sizeClass_; }
    QueueListModel& queues() const { return *queues_; }
    TransitionRuns& runs() const { return *runs_; }
    CompactQueueDelegate& rowDelegate() const { return *delegate_; }
    // Where the button of `transition` is drawn in row `row`.
    QRect buttonRect(int row, Transition transition) const;

protected:
    bool event(QEvent* event) override;

private:
    std::shared_ptr<QueueManagerViewModel> model_;
    QueueListModel* queues_;
    TransitionRuns* runs_;
    CompactQueueDelegate* delegate_;
    uikit::UserInterfaceSizeClass sizeClass_ = uikit::UserInterfaceSizeClass::unspecified;
    platform::Cancellable subscription_;
};

}  // namespace app
