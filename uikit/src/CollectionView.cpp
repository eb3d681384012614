#include "uikit/CollectionView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace uikit {

namespace {

// Posted to the list itself: one deferred layout pass however many
// invalidations came before it.
const QEvent::Type kCollectionLayoutEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

CollectionView::CollectionView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(true);
}

CollectionView::~CollectionView() {
    // The cells are children of the viewport and go with it; nothing of the
    // data source is called from here on.
    source_ = nullptr;
}

void CollectionView::registerCell(const QString& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

CollectionViewCell* CollectionView::dequeueReusableCell(const QString& identifier, int row) {
    (void)row;
    auto& pool = pools_[identifier];
    CollectionViewCell* cell = nullptr;
    if (!pool.empty()) {
        cell = pool.back();
        pool.pop_back();
    } else {
        auto factory = factories_.find(identifier);
        if (factory == factories_.end() || !factory->second) return nullptr;
        cell = factory->second();
        if (!cell) return nullptr;
        ++cellsMade_;
        cell->setParent(viewport());
    }
    cell->reuseIdentifier_ = identifier;
    return cell;
}

void CollectionView::recycle(int row, CollectionViewCell* cell, bool tell, bool hide) {
    if (tell && source_) source_->didEndDisplaying(*this, *cell, row);
    if (hide) cell->hide();
    cell->prepareForReuse();
    pools_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::reloadData() {
    ++reloads_;
    auto shown = std::move(visible_);
    visible_.clear();
    // Back to their pools still shown: the layout below takes most of them
    // again for the new rows at once, and hiding and showing each cost more
    // than the rest of a reload. Those it does not take are hidden after it.
    for (auto& [row, cell] : shown) recycle(row, cell, true, false);
    if (header_) {
        header_->hide();
        header_->prepareForReuse();
        header_ = nullptr;
    }
    dirty_ = true;
    layoutIfNeeded();
    for (const auto& [row, cell] : shown) {
        (void)row;
        const bool taken = std::any_of(visible_.begin(), visible_.end(), [cell](const auto& entry) { return entry.second == cell; });
        if (!taken) cell->hide();
    }
}

void CollectionView::insertItems(int row, int count) {
    if (count <= 0) return;
    // Not laid out yet (or laid out for another width): the next layout
    // asks for every row anyway.
    if (dirty_ || !source_ || laidOutWidth_ != viewport()->width() - comingScrollBarWidth()) {
        dirty_ = true;
        scheduleLayout();
        return;
    }
    row = std::clamp(row, 0, numberOfItems());
    rows_.insert(rows_.begin() + row, static_cast<std::size_t>(count), Row{});
    measured_.insert(measured_.begin() + row, static_cast<std::size_t>(count), true);
    for (int index = row; index < row + count; ++index) setRow(index, sizedRow(index));
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (it->first < row) {
            ++it;
            continue;
        }
        auto* cell = it->second;
        const int shown = it->first;
        it = visible_.erase(it);
        recycle(shown, cell, true);
    }
    updatePositions(row);
    updateScrollRange();
    placeCells();
}

void CollectionView::reloadItems(const std::vector<int>& rows) {
    if (rows.empty()) return;
    if (dirty_ || !source_ || laidOutWidth_ != viewport()->width() - comingScrollBarWidth()) {
        dirty_ = true;
        scheduleLayout();
        return;
    }
    int first = -1;
    for (const int row : rows) {
        if (row < 0 || row >= numberOfItems()) continue;
        auto& r = rows_[static_cast<std::size_t>(row)];
        float height = 0;
        if (measured_[static_cast<std::size_t>(row)]) {
            height = rowHeight(source_->sizeForItem(*this, row).height());
        } else {
            const SizedRow sized = sizedRow(row);
            height = sized.height;
            measured_[static_cast<std::size_t>(row)] = sized.measured;
        }
        if (height != r.height && (first < 0 || row < first)) first = row;
        r.height = height;
        if (auto shown = visible_.find(row); shown != visible_.end()) {
            auto* cell = shown->second;
            visible_.erase(shown);
            recycle(row, cell, true);
        }
    }
    if (first >= 0) {
        updatePositions(first);
        updateScrollRange();
    }
    placeCells();
}

void CollectionView::setRow(int row, SizedRow sized) {
    rows_[static_cast<std::size_t>(row)].height = sized.height;
    measured_[static_cast<std::size_t>(row)] = sized.measured;
}

CollectionView::SizedRow CollectionView::sizedRow(int row) {
    SizedRow sized;
    const double estimate = source_->estimatedHeightForItem(*this, row);
    if (estimate > 0) {
        sized.height = rowHeight(estimate);
        sized.measured = false;
    } else {
        sized.height = rowHeight(source_->sizeForItem(*this, row).height());
    }
    return sized;
}

void CollectionView::invalidateLayout() {
    dirty_ = true;
    scheduleLayout();
}

void CollectionView::scheduleLayout() {
    if (layoutPosted_) return;
    layoutPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kCollectionLayoutEvent));
}

bool CollectionView::event(QEvent* event) {
    if (event->type() == kCollectionLayoutEvent) {
        layoutPosted_ = false;
        layoutIfNeeded();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void CollectionView::setContentInsets(double top, double bottom) {
    if (top == insetTop_ && bottom == insetBottom_) return;
    insetTop_ = top;
    insetBottom_ = bottom;
    invalidateLayout();
}

void CollectionView::setLineSpacing(double spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    invalidateLayout();
}

void CollectionView::layoutIfNeeded() {
    if (placing_) return;
    if (dirty_) {
        computeLayout();
    } else if (laidOutWidth_ != viewport()->width() - comingScrollBarWidth()) {
        relayoutForWidth();
    }
    placeCells();
}

bool CollectionView::scrollBarMayCome() const {
    // A hidden list is laid out again at the size it is shown at.
    auto* bar = verticalScrollBar();
    return isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisibleTo(this) &&
           !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar);
}

int CollectionView::comingScrollBarWidth() const {
    if (!scrollBarMayCome()) return 0;
    // The area shows the bar in a later turn once its range is set: the
    // viewport is then narrower by the bar's width.
    auto* bar = verticalScrollBar();
    return bar->maximum() > bar->minimum() ? bar->sizeHint().width() : 0;
}

void CollectionView::relayoutForWidth() {
    // The rows take other heights at the new width (a scroll bar shown or
    // hidden after the list was placed): a list scrolled to its end stays
    // at its end, any other keeps its first shown row where it stood.
    auto* bar = verticalScrollBar();
    const bool atEnd = !rows_.empty() && bar->maximum() > 0 && bar->value() >= bar->maximum();
    const double offset = contentOffset();
    const int first = rowsAt(offset).first;
    const bool anchored = first < numberOfItems();
    const double firstTop = anchored ? rows_[static_cast<std::size_t>(first)].y - offset : 0;
    computeLayout();
    if (atEnd && numberOfItems() > 0) {
        measureAround(numberOfItems() - 1, ScrollPosition::bottom);
        bar->setValue(bar->maximum());
    } else if (anchored && first < numberOfItems()) {
        measureAround(first, ScrollPosition::top);
        bar->setValue(static_cast<int>(std::lround(rows_[static_cast<std::size_t>(first)].y - firstTop)));
    }
}

void CollectionView::computeLayout() {
    dirty_ = false;
    const int count = source_ ? std::max(0, source_->numberOfItems(*this)) : 0;
    headerHeight_ = source_ ? std::max(0.0, source_->headerHeight(*this)) : 0;
    rows_.assign(static_cast<std::size_t>(count), Row{});
    measured_.assign(static_cast<std::size_t>(count), true);
    // Rows that overflow the screen bring the scroll bar, which narrows the
    // viewport: once they overflow, the rows are sized at that width, the
    // first screenful again, or a long list would be sized twice (when the
    // bar shows) and its texts kept at both widths.
    auto* bar = verticalScrollBar();
    const bool barMayCome = scrollBarMayCome();
    const int narrowWidth = std::max(0, viewport()->width() - bar->sizeHint().width());
    // A list that overflowed at its last layout, before its bar showed, is
    // sized at the narrower width from the start: set again before the bar
    // shows, it would otherwise size its first screenful twice each time.
    const bool startNarrow = barMayCome && narrowWidth < viewport()->width() && laidOutWidth_ == narrowWidth;
    layoutWidth_ = startNarrow ? narrowWidth : viewport()->width();
    double height = insetTop_ + headerHeight_ + insetBottom_;
    for (int row = 0; row < count; ++row) {
        const SizedRow sized = sizedRow(row);
        setRow(row, sized);
        height += sized.height + (row > 0 ? lineSpacing_ : 0);
        if (barMayCome && height > viewport()->height() && layoutWidth_ == viewport()->width()) {
            layoutWidth_ = narrowWidth;
            for (int again = 0; again <= row; ++again) setRow(again, sizedRow(again));
        }
    }
    if (startNarrow && height <= viewport()->height()) {
        // The new rows no longer overflow: no bar comes, they take the
        // whole width (a short list, sized once more).
        layoutWidth_ = viewport()->width();
        for (int row = 0; row < count; ++row) setRow(row, sizedRow(row));
    }
    laidOutWidth_ = layoutWidth_;
    updatePositions(0);
    // Shown cells may now stand for other rows or sizes: they are placed anew.
    auto shown = std::move(visible_);
    visible_.clear();
    for (auto& [row, cell] : shown) {
        if (row < count) {
            visible_[row] = cell;
        } else {
            recycle(row, cell, true);
        }
    }
    updateScrollRange();
}

void CollectionView::updatePositions(int from) {
    const int count = numberOfItems();
    from = std::clamp(from, 0, std::max(0, count - 1));
    double y = insetTop_ + headerHeight_;
    if (from > 0) {
        const auto& before = rows_[static_cast<std::size_t>(from - 1)];
        y = before.y + before.height + lineSpacing_;
    }
    for (int row = from; row < count; ++row) {
        auto& r = rows_[static_cast<std::size_t>(row)];
        r.y = y;
        y += r.height;
        if (row + 1 < count) y += lineSpacing_;
    }
    contentHeight_ = y + insetBottom_;
}

bool CollectionView::measureRows(int from, int to) {
    if (!source_) return false;
    int firstChanged = -1;
    for (int row = std::max(0, from); row < std::min(to, numberOfItems()); ++row) {
        auto& r = rows_[static_cast<std::size_t>(row)];
        if (measured_[static_cast<std::size_t>(row)]) continue;
        measured_[static_cast<std::size_t>(row)] = true;
        const float height = rowHeight(source_->sizeForItem(*this, row).height());
        if (height == r.height) continue;
        r.height = height;
        if (firstChanged < 0) firstChanged = row;
    }
    if (firstChanged < 0) return false;
    updatePositions(firstChanged);
    return true;
}

std::pair<int, int> CollectionView::rowsAt(double offset) const {
    const double bottom = offset + viewport()->height();
    // The first row reaching below the top edge, found by its start.
    auto first = std::upper_bound(rows_.begin(), rows_.end(), offset,
                                  [](double y, const Row& row) { return y < row.y; });
    if (first != rows_.begin()) --first;
    int from = static_cast<int>(first - rows_.begin());
    while (from < numberOfItems() && rows_[static_cast<std::size_t>(from)].y +
                                             rows_[static_cast<std::size_t>(from)].height <= offset)
        ++from;
    int to = from;
    while (to < numberOfItems() && rows_[static_cast<std::size_t>(to)].y < bottom) ++to;
    return {from, to};
}

void CollectionView::measureAround(int row, ScrollPosition position) {
    // The rows filling one screen from the target in the direction it is
    // shown; measuring them first keeps the target where it is put.
    const double page = viewport()->height();
    double covered = 0;
    int from = row;
    int to = row + 1;
    if (position == ScrollPosition::top) {
        while (to < numberOfItems() && covered < page) covered += rows_[static_cast<std::size_t>(to++)].height;
    } else {
        while (from > 0 && covered < page) covered += rows_[static_cast<std::size_t>(--from)].height;
    }
    if (measureRows(from, to)) updateScrollRange();
}

void CollectionView::updateScrollRange() {
    auto* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(1, page));
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(contentHeight_)) - page));
}

double CollectionView::contentOffset() const { return verticalScrollBar()->value(); }

void CollectionView::setContentOffset(double y) {
    layoutIfNeeded();
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
    placeCells();
}

QRectF CollectionView::rectForItem(int row) const {
    if (row < 0 || row >= numberOfItems()) return {};
    const auto& r = rows_[static_cast<std::size_t>(row)];
    return QRectF(0, r.y, viewport()->width(), r.height);
}

std::optional<int> CollectionView::indexAt(QPointF point) const {
    if (rows_.empty() || point.x() < 0 || point.x() >= viewport()->width()) return std::nullopt;
    auto found = std::upper_bound(rows_.begin(), rows_.end(), point.y(),
                                  [](double y, const Row& row) { return y < row.y; });
    if (found == rows_.begin()) return std::nullopt;
    --found;
    if (point.y() >= found->y + found->height) return std::nullopt;
    return static_cast<int>(found - rows_.begin());
}

CollectionViewCell* CollectionView::cellForItem(int row) const {
    auto found = visible_.find(row);
    return found == visible_.end() ? nullptr : found->second;
}

void CollectionView::placeHeader(double offset) {
    const bool shown = headerHeight_ > 0 && insetTop_ + headerHeight_ > offset;
    if (!shown) {
        if (header_) {
            header_->hide();
            header_->prepareForReuse();
            pools_[header_->reuseIdentifier()].push_back(header_);
            header_ = nullptr;
        }
        return;
    }
    if (!header_ && source_) header_ = source_->headerView(*this);
    if (!header_) return;
    header_->setParent(viewport());
    header_->setGeometry(0, static_cast<int>(std::lround(insetTop_ - offset)), viewport()->width(),
                         static_cast<int>(std::lround(headerHeight_)));
    header_->show();
}

void CollectionView::placeCells() {
    if (placing_ || !source_) return;
    placing_ = true;
    double offset = contentOffset();
    placeHeader(offset);
    auto [from, to] = rowsAt(offset);
    // Rows still at their estimate are measured before they are shown. The
    // first shown row measured before keeps its place on screen, so rows
    // coming in above it do not push the content while it scrolls.
    for (int pass = 0; pass <= numberOfItems(); ++pass) {
        int anchor = from;
        while (anchor < to && !measured_[static_cast<std::size_t>(anchor)]) ++anchor;
        const bool anchored = anchor < to;
        const double anchorTop = anchored ? rows_[static_cast<std::size_t>(anchor)].y - offset : 0;
        if (!measureRows(from, to)) break;
        updateScrollRange();
        if (anchored)
            verticalScrollBar()->setValue(
                static_cast<int>(std::lround(rows_[static_cast<std::size_t>(anchor)].y - anchorTop)));
        offset = contentOffset();
        placeHeader(offset);
        std::tie(from, to) = rowsAt(offset);
    }

    for (auto it = visible_.begin(); it != visible_.end();) {
        if (it->first < from || it->first >= to) {
            auto* cell = it->second;
            const int row = it->first;
            it = visible_.erase(it);
            recycle(row, cell, true);
        } else {
            ++it;
        }
    }
    const int width = viewport()->width();
    for (int row = from; row < to; ++row) {
        const auto& r = rows_[static_cast<std::size_t>(row)];
        CollectionViewCell* cell = cellForItem(row);
        if (!cell) {
            cell = source_->cellForItem(*this, row);
            if (!cell) continue;
            if (cell->parentWidget() != viewport()) cell->setParent(viewport());
            visible_[row] = cell;
        }
        cell->setGeometry(0, static_cast<int>(std::lround(r.y - offset)), width, static_cast<int>(std::lround(r.height)));
        if (!cell->isVisible()) cell->show();
    }
    placing_ = false;
}

int CollectionView::scrollTargetOffset(int row, ScrollPosition position) const {
    const auto& r = rows_[static_cast<std::size_t>(row)];
    const double target = position == ScrollPosition::top ? r.y - insetTop_
                                                          : r.y + r.height + insetBottom_ - viewport()->height();
    const auto* bar = verticalScrollBar();
    return std::clamp(static_cast<int>(std::lround(target)), bar->minimum(), bar->maximum());
}

void CollectionView::scrollToItem(int row, ScrollPosition position, bool animated) {
    layoutIfNeeded();
    if (row < 0 || row >= numberOfItems()) return;
    measureAround(row, position);
    const int value = scrollTargetOffset(row, position);
    auto* bar = verticalScrollBar();
    if (scrollAnimation_) scrollAnimation_->stop();
    if (!animated || value == bar->value()) {
        bar->setValue(value);
        placeCells();
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(value);
    // Rows measured on the way may have moved the target: it is met at the end.
    const int reloads = reloads_;
    connect(animation, &QAbstractAnimation::finished, this, [this, row, position, reloads] {
        if (reloads != reloads_ || row >= numberOfItems()) return;
        measureAround(row, position);
        const int settled = scrollTargetOffset(row, position);
        if (settled == verticalScrollBar()->value()) return;
        verticalScrollBar()->setValue(settled);
        placeCells();
    });
    scrollAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutIfNeeded();
}

void CollectionView::scrollContentsBy(int dx, int dy) {
    (void)dx, (void)dy;
    placeCells();
}

bool CollectionView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ContextMenu && source_) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        source_->contextMenuRequested(*this, QPointF(menu->pos()) + QPointF(0, contentOffset()), menu->globalPos());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace uikit
