/*
 * Shows the queues in a sortable table whose status circles and transition buttons are painted by
 * delegates instead of being widgets. The view model's list goes into a QueueListModel, a
 * QueueSortProxy orders it and the view displays the proxy. Header clicks change the proxy's
 * order, while a mouse release on a painted button goes through the delegate to QueueButtonCells
 * and the shared TransitionRuns, whose changes repaint the viewport. Theme changes reach the model
 * through followTheme().
 */
#include "app/ViewController/Queue/View/QueueTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "app/Views/ThemeObserved.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {


// Lets the style paint the cell without its content, which keeps the alternating row colours. The
// option is taken by value, so clearing text and icon does not affect the caller's copy. Without a
// widget the application's style is used.
void drawBackground(QPainter* painter, QStyleOptionViewItem option) {
    option.text.clear();
    option.icon = QIcon();
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
}

}  // namespace

// --- status circle -------------------------------------------------------------

void QueueStatusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    drawBackground(painter, cell);
    const auto colour = index.data(QueueListModel::StatusColorRole).value<QColor>();
    // A cell without a colour keeps just its background.
    if (!colour.isValid()) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    const QPoint centre = option.rect.center();
    // QRect::center() names a whole pixel, and the added 0.5 moves to that pixel's middle. In a
    // cell 25 wide starting at 0 the centre is 12, so the circle is centred on 12.5, half of 25.
    painter->drawEllipse(QRectF(centre.x() - kDiameter / 2.0 + 0.5, centre.y() - kDiameter / 2.0 + 0.5, kDiameter,
                                kDiameter));
    // The view uses the same painter for the following cells, so pen, brush and antialiasing must
    // not leak into them.
    painter->restore();
}

QSize QueueStatusDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(kDiameter, kDiameter);
}

// --- buttons ---------------------------------------------------------------------

void QueueButtonsDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    drawBackground(painter, cell);
}

// The index belongs to the sorted proxy, so its own row() would pick the wrong queue; RowRole
// gives the row in the unsorted model. The range check comes before info(), which throws on a bad
// row. The pointer refers into the model's list and must not be kept beyond the next setList().
const QueueInfo* QueueButtonsDelegate::infoAt(const QModelIndex& index) const {
    const int row = index.data(QueueListModel::RowRole).toInt();
    return row >= 0 && row < queues_.rowCount() ? &queues_.info(row) : nullptr;
}

void QueueButtonsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintBackground(painter, option, index);
    if (const auto* info = infoAt(index))
        QueueButtonCells::paint(*painter, buttonArea(option.rect), *info, runs_, transitionTint(option.widget));
}

QSize QueueButtonsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QueueButtonCells::sizeHint() + QSize(2, 4);
}

// The view offers mouse events to the delegate even though the edit triggers are off. A left
// release on a button starts its transition and returns true; anything else returns false and
// stays with the view.
bool QueueButtonsDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // Hit testing uses the same buttonArea() as paint(), so the clickable places match the drawn
    // ones. Event position and cell rectangle are both in viewport coordinates.
    const auto transition = QueueButtonCells::hit(buttonArea(option.rect), mouse->position().toPoint());
    const auto* info = infoAt(index);
    if (!transition || !info) return false;
    QueueButtonCells::click(*info, *transition, runs_);
    return true;
}

bool QueueButtonsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto transition = QueueButtonCells::hit(buttonArea(option.rect), event->pos());
    // Between the buttons the old tip is hidden, and returning true keeps the default tooltip
    // handling out.
    if (!transition) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), QString::fromStdString(transitionTooltip(*transition)), view);
    return true;
}

// --- the table -------------------------------------------------------------------

std::array<double, QueueListModel::kColumnCount> QueueTable::columnWidths(bool macIdiom) {
    // A width of 0 marks the column that stretches, and scaling leaves it 0. Off the Mac the text
    // columns grow by 1.3: 55 becomes 71.5, which the constructor rounds to 72, and 60 becomes 78.
    // The status and buttons columns keep 25 and 280.
    std::array<double, QueueListModel::kColumnCount> widths{25, 0, 55, 45, 60, 40, 280};
    if (!macIdiom)
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (i != QueueListModel::statusColumn && i != QueueListModel::buttonsColumn) widths[i] *= 1.3;
    return widths;
}

QueueTable::QueueTable(std::shared_ptr<QueueManagerViewModel> model, bool macIdiom, QWidget* parent)
    : QTableView(parent),
      model_(std::move(model)),
      queues_(new QueueListModel(this)),
      proxy_(new QueueSortProxy(this)),
      runs_(new TransitionRuns(this)) {
    setObjectName(QStringLiteral("QueueTable"));
    proxy_->setSourceModel(queues_);
    // The order by id is set before the view gets the proxy, so the table starts out with it.
    proxy_->sortById();
    setModel(proxy_);
    // The view does not take ownership of delegates, so the table is passed as their parent to
    // have them deleted. The buttons delegate works on this table's own model and runs.
    setItemDelegateForColumn(QueueListModel::statusColumn, new QueueStatusDelegate(this));
    setItemDelegateForColumn(QueueListModel::buttonsColumn, new QueueButtonsDelegate(*queues_, *runs_, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setMouseTracking(true);
    // The small controls of the table.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    horizontalHeader()->setFont(small);
    verticalHeader()->hide();
    // With fixed sections the row height comes from the default section size and not from the
    // delegates' size hints.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(QueueButtonCells::kHeight + 4);

    auto* header = horizontalHeader();
    header->setMinimumSectionSize(1);
    const auto widths = columnWidths(macIdiom);
    for (int column = 0; column < QueueListModel::kColumnCount; ++column) {
        const double width = widths[static_cast<std::size_t>(column)];
        if (width == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, static_cast<int>(std::lround(width)));
        }
    }
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no arrow, since the order by queue id belongs to no column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
    // The buttons are only painted, so a changed run becomes visible through a repaint alone.
    connect(runs_, &TransitionRuns::changed, viewport(), [this] { viewport()->update(); });

    followTheme();
    // Subscribed last, when model, proxy and delegates are in place for the first list.
    subscription_ = model_->list.subscribe(whileWidgetLives(
        this, [](QueueTable& table, const std::vector<QueueInfo>& list) { table.queues_->setList(list); }));
}

QueueTable::~QueueTable() = default;

// Sorting is driven from here and not by Qt's setSortingEnabled(). A first click on the name sorts
// ascending, a second one descending, and a click on another column starts ascending again.
void QueueTable::headerClicked(int section) {
    auto* header = horizontalHeader();
    if (section == QueueListModel::buttonsColumn) {
        // Not sortable: the indicator stays where it was.
        header->setSortIndicator(proxy_->sortsById() ? -1 : proxy_->sortColumn(), proxy_->sortOrder());
        return;
    }
    Qt::SortOrder order = Qt::AscendingOrder;
    // While the rows are sorted by id, the proxy's sort column is not the user's choice and must
    // not flip the order.
    if (!proxy_->sortsById() && proxy_->sortColumn() == section)
        order = proxy_->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    proxy_->sortByColumn(section, order);
    header->setSortIndicator(section, order);
}

// `row` is a row as displayed, after sorting. The cast relies on the delegate installed in the
// constructor, and the lookup on buttonRects() following the order of the Transition values.
QRect QueueTable::buttonRect(int row, Transition transition) const {
    const QRect cell = visualRect(proxy_->index(row, QueueListModel::buttonsColumn));
    const auto* buttons = static_cast<QueueButtonsDelegate*>(itemDelegateForColumn(QueueListModel::buttonsColumn));
    return QueueButtonCells::buttonRects(buttons->buttonArea(cell))[static_cast<std::size_t>(transition)];
}

// The status colours come from the model and therefore need the new theme; the button tint is
// looked up at each paint, so the repaint is enough for it.
void QueueTable::followTheme() {
    queues_->setTheme(framework::environmentTheme(this));
    viewport()->update();
}

bool QueueTable::event(QEvent* event) {
    if (event->type() == ThemeObserved::themeChangeEvent()) followTheme();
    return QTableView::event(event);
}

}  // namespace app
