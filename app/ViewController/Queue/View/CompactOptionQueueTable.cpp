/*
 * Lays out and paints the queue rows for narrow windows and keeps them in step with the published
 * list. The table's subscription fills a QueueListModel, and the delegate reads each row from it
 * to paint the circle, name, counts and buttons. The size class selects one of two layouts and is
 * held by both the table and the delegate. The size hints and the rectangle functions use the same
 * paddings and gaps, so they must be changed together or the parts of a row overlap.
 */
#include "app/ViewController/Queue/View/CompactOptionQueueTable.h"

#include <QPainter>

#include "app/Views/ThemeObserved.h"
#include "app/Views/WidgetLifetime.h"
#include "framework/Views/ThemeEnvironment.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

constexpr int kPadding = 6;
constexpr int kGap = 6;

bool isCompact(uikit::UserInterfaceSizeClass sizeClass) { return sizeClass == uikit::UserInterfaceSizeClass::compact; }

// Two text lines with 2 pixels between them, the same offset paintKeyedLabel() uses for the value.
int labelHeight(const QFontMetrics& metrics) { return 2 * metrics.height() + 2; }

// The wider of title and value plus 12 pixels, which centring splits into 6 on each side: texts of
// 40 and 25 pixels give 52.
int labelWidth(const QFontMetrics& metrics, const std::pair<QString, QString>& label) {
    return std::max(metrics.horizontalAdvance(label.first), metrics.horizontalAdvance(label.second)) + 12;
}

// A key above its value, both centred in `rect`.
void paintKeyedLabel(QPainter& painter, const QRect& rect, const std::pair<QString, QString>& label) {
    const int line = painter.fontMetrics().height();
    const QRect key(rect.left(), rect.top(), rect.width(), line);
    const QRect value(rect.left(), rect.top() + line + 2, rect.width(), line);
    painter.drawText(key, Qt::AlignHCenter | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(label.first, Qt::ElideRight, rect.width()));
    painter.drawText(value, Qt::AlignHCenter | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(label.second, Qt::ElideRight, rect.width()));
}


}  // namespace

// --- the information part ----------------------------------------------------------

std::array<std::pair<QString, QString>, 4> CompactOptionQueueInfoView::keyedLabels(const QueueInfo& info) {
    // `count` only selects the title; the caller must pass the matching text with it.
    auto label = [&info](QueueInfo::Count count, std::string value) {
        return std::pair{QString::fromStdString(QueueInfo::title(count) + ":"), QString::fromStdString(value)};
    };
    return {label(&QueueInfo::numberWaiting, info.numberWaitingText()),
            label(&QueueInfo::numberAgents, info.numberAgentsText()),
            label(&QueueInfo::numberInRework, info.numberInReworkText()),
            label(&QueueInfo::numberInPaused, info.numberInPausedText())};
}

// The height follows what paint() stacks. With a font height of 16 the labels take 34, so the
// compact layout needs 20 + 6 + 34 = 60 pixels and the other one max(20, 34) = 34.
QSize CompactOptionQueueInfoView::sizeHint(uikit::UserInterfaceSizeClass sizeClass, const QFontMetrics& metrics,
                                           int width) {
    if (isCompact(sizeClass)) return QSize(width, std::max(kCircle, metrics.height()) + kGap + labelHeight(metrics));
    return QSize(width, std::max(kCircle, labelHeight(metrics)));
}

void CompactOptionQueueInfoView::paint(QPainter& painter, const QRect& rect, const QueueInfo& info,
                                       const QString& shownName, uikit::UserInterfaceSizeClass sizeClass,
                                       const QColor& circle, const QColor& text, const QFont& font) {
    // Paired with restore() at the end, so the font, pen, brush and render hint do not leak into
    // the buttons painted next or into other rows.
    painter.save();
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read after setFont(), since the painter's metrics follow its current font.
    const auto metrics = painter.fontMetrics();
    const auto labels = keyedLabels(info);
    const int firstLine = std::max(kCircle, metrics.height());
    // The name line: circle then name, at the bottom of the line.
    const int nameTop = isCompact(sizeClass) ? rect.top() : rect.bottom() - firstLine + 1;
    auto paintCircleAndName = [&](int nameRight) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(circle);
        // Bottom-aligned in the line, like the name, so both stay level when the font is taller
        // than the circle.
        painter.drawEllipse(QRect(rect.left(), nameTop + firstLine - kCircle, kCircle, kCircle));
        painter.setPen(text);
        // On a very narrow row the space left can be negative; it is cut to 0 so that the
        // rectangle stays valid.
        const QRect name(rect.left() + kCircle + kGap, nameTop, std::max(0, nameRight - rect.left() - kCircle - kGap),
                         firstLine);
        painter.drawText(name, Qt::AlignLeft | Qt::AlignBottom,
                         metrics.elidedText(shownName, Qt::ElideRight, name.width()));
    };
    painter.setPen(text);
    if (isCompact(sizeClass)) {
        paintCircleAndName(rect.right());
        const int top = rect.top() + firstLine + kGap;
        // Whole-pixel division: a width of 323 gives four cells of 80 and leaves 3 pixels free at
        // the right.
        const int each = rect.width() / 4;
        for (int i = 0; i < 4; ++i) {
            painter.setPen(text);
            paintKeyedLabel(painter, QRect(rect.left() + i * each, top, each, labelHeight(metrics)),
                            labels[static_cast<std::size_t>(i)]);
        }
    } else {
        // One past the last pixel, because QRect::right() is inclusive. The places are worked out
        // from the right so that the name gets what remains: with an edge of 400 and four labels
        // of 60, the last starts at 340, the first at 160, and the name ends at 154.
        int right = rect.right() + 1;
        std::array<QRect, 4> places;
        for (int i = 3; i >= 0; --i) {
            const int width = labelWidth(metrics, labels[static_cast<std::size_t>(i)]);
            right -= width;
            places[static_cast<std::size_t>(i)] =
                QRect(right, rect.bottom() - labelHeight(metrics) + 1, width, labelHeight(metrics));
        }
        paintCircleAndName(right - kGap);
        for (int i = 0; i < 4; ++i) {
            painter.setPen(text);
            paintKeyedLabel(painter, places[static_cast<std::size_t>(i)], labels[static_cast<std::size_t>(i)]);
        }
    }
    painter.restore();
}

// --- the row -----------------------------------------------------------------------

QRect CompactQueueDelegate::infoRect(const QRect& row) const {
    const QRect inner = row.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // Gives up the button height and one gap at the bottom, which is the space sizeHint() adds for
    // the compact layout.
    if (isCompact(sizeClass_)) {
        return QRect(inner.left(), inner.top(), inner.width(),
                     inner.height() - QueueButtonCells::kHeight - kGap);
    }
    return QRect(inner.left(), inner.top(), std::max(0, inner.width() - QueueButtonCells::sizeHint().width() - kGap),
                 inner.height());
}

// paint() and buttonRect() both take the area from here, so the buttons are reported where they
// are drawn.
QRect CompactQueueDelegate::buttonArea(const QRect& row) const {
    const QRect inner = row.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QSize buttons = QueueButtonCells::sizeHint();
    if (isCompact(sizeClass_)) {
        // Centred across the full width, below the information.
        return QRect(inner.left() + std::max(0, (inner.width() - buttons.width()) / 2),
                     inner.bottom() - buttons.height() + 1, buttons.width(), buttons.height());
    }
    // Right-aligned and centred vertically; the 1 makes up for QRect::right() being inclusive.
    return QRect(inner.right() - buttons.width() + 1, inner.top() + (inner.height() - buttons.height()) / 2,
                 buttons.width(), buttons.height());
}

void CompactQueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    paintBackground(painter, option, index);
    const auto* found = infoAt(index);
    // Without an entry for the index only the background is painted.
    if (!found) return;
    const auto& info = *found;
    // The view hands over the index of the name column, so the colour has to be fetched from the
    // status column of the same row.
    const int row = index.data(QueueListModel::RowRole).toInt();
    const auto circle = queues_.index(row, QueueListModel::statusColumn).data(QueueListModel::StatusColorRole).value<QColor>();
    const auto name = queues_.index(row, QueueListModel::nameColumn).data(Qt::DisplayRole).toString();
    CompactOptionQueueInfoView::paint(*painter, infoRect(option.rect), info, name, sizeClass_, circle,
                                      option.palette.color(QPalette::Text), option.font);
    QueueButtonCells::paint(*painter, buttonArea(option.rect), info, runs_, transitionTint(option.widget));
}

// The width never falls below the buttons plus padding. In the compact layout the heights add up;
// side by side the taller part decides, and the padding is added at top and bottom in both.
QSize CompactQueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int width = std::max(option.rect.width(), QueueButtonCells::sizeHint().width() + 2 * kPadding);
    const auto info = CompactOptionQueueInfoView::sizeHint(sizeClass_, option.fontMetrics, width);
    const int buttons = QueueButtonCells::kHeight;
    const int height = isCompact(sizeClass_) ? info.height() + kGap + buttons : std::max(info.height(), buttons);
    return QSize(width, height + 2 * kPadding);
}

// --- the list ----------------------------------------------------------------------

CompactOptionQueueTable::CompactOptionQueueTable(std::shared_ptr<QueueManagerViewModel> model, QWidget* parent)
    : QListView(parent),
      model_(std::move(model)),
      queues_(new QueueListModel(this)),
      runs_(new TransitionRuns(this)),
      delegate_(new CompactQueueDelegate(*queues_, *runs_, this)) {
    setObjectName(QStringLiteral("CompactOptionQueueTable"));
    setModel(queues_);
    // A QListView shows a single column of its model; the delegate reads the others through
    // `queues_`.
    setModelColumn(QueueListModel::nameColumn);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Holds because a row's height depends on the font and size class, not on the queue.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The buttons are painted, not widgets, so a change in a run becomes visible only through a
    // repaint.
    connect(runs_, &TransitionRuns::changed, viewport(), [this] { viewport()->update(); });
    // Needed at construction because event() hears only of later theme changes.
    queues_->setTheme(framework::environmentTheme(this));
    // Each published list replaces the rows as a whole.
    subscription_ = model_->list.subscribe(whileWidgetLives(
        this, [](CompactOptionQueueTable& table, const std::vector<QueueInfo>& list) { table.queues_->setList(list); }));
}

CompactOptionQueueTable::~CompactOptionQueueTable() = default;

void CompactOptionQueueTable::setHorizontalSizeClass(uikit::UserInterfaceSizeClass sizeClass) {
    if (sizeClass == sizeClass_) return;
    sizeClass_ = sizeClass;
    delegate_->setSizeClass(sizeClass);
    // The row height differs between the layouts, so a repaint alone would leave the rows at their
    // old positions.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

QRect CompactOptionQueueTable::buttonRect(int row, Transition transition) const {
    const QRect cell = visualRect(queues_->index(row, QueueListModel::nameColumn));
    // The transition's numeric value is the index, so buttonRects() must keep the order of the
    // enum. The result is in viewport coordinates, as visualRect() gives them.
    return QueueButtonCells::buttonRects(delegate_->buttonArea(cell))[static_cast<std::size_t>(transition)];
}

bool CompactOptionQueueTable::event(QEvent* event) {
    if (event->type() == ThemeObserved::themeChangeEvent()) {
        // setTheme() announces a change of the status column, which is not the column this view
        // displays, so the viewport is repainted explicitly. The event still goes on to the base
        // class.
        queues_->setTheme(framework::environmentTheme(this));
        viewport()->update();
    }
    return QListView::event(event);
}

}  // namespace app
