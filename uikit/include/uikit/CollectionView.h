#pragma once
// A vertical list of rows of different heights that makes widgets only for
// the rows on screen: the list's stand-in for a one-column collection view.
//
// - Rows are sized by the data source's size callback alone (never by a
//   widget); the sizes are asked for once per layout and kept until
//   reloadData() or invalidateLayout(). Every row is as wide as the list.
// - A data source that gives estimated heights has only the rows that come
//   on screen measured; the others stand at their estimate until they do.
//   A row measured taller or shorter than its estimate moves the rows below
//   it, while the rows already on screen keep their place.
// - Cells are widgets registered by reuse identifier. cellForItem() takes
//   one from the pool of its identifier (or makes a new one) with
//   dequeueReusableCell(); a cell that scrolls out is told
//   prepareForReuse() and goes back to its pool. The list owns its cells.
// - One optional header above the first row (the loading indicator of a
//   conversation), sized by the data source and reused like a cell.
// - reloadData() recycles every shown cell and asks for everything again;
//   nothing else reloads. invalidateLayout() asks for the sizes again on
//   the next layout pass and keeps the cells.
// - A right click (the desktop's long press) on a row or between rows
//   reaches the data source with the point in content coordinates; which
//   row lies there, if any, is indexAt().
//
// Main thread only.

#include <QAbstractScrollArea>
#include <QMargins>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QPropertyAnimation;

namespace uikit {

// A widget the list can reuse. Subclasses clear what they showed in
// prepareForReuse() (called before the cell goes back to its pool).
class CollectionViewCell : public QWidget {
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget* parent = nullptr) : QWidget(parent) {}
    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    QString reuseIdentifier_;
};

class CollectionView;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfItems(CollectionView& list) = 0;
    // The row's size; only the height is used (rows take the list's width).
    virtual QSizeF sizeForItem(CollectionView& list, int row) = 0;
    // A cell for the row, normally list.dequeueReusableCell(identifier, row).
    virtual CollectionViewCell* cellForItem(CollectionView& list, int row) = 0;
    // The cell of `row` left the screen (it is still filled).
    virtual void didEndDisplaying(CollectionView& list, CollectionViewCell& cell, int row) {
        (void)list, (void)cell, (void)row;
    }
    // A guess of the row's height, kept until the row comes on screen and is
    // measured; 0 or less (the default) measures every row on each layout.
    virtual double estimatedHeightForItem(CollectionView& list, int row) {
        (void)list, (void)row;
        return 0;
    }
    // The header's height; 0 shows none.
    virtual double headerHeight(CollectionView& list) {
        (void)list;
        return 0;
    }
    virtual CollectionViewCell* headerView(CollectionView& list) {
        (void)list;
        return nullptr;
    }
    // A right click at `point` (content coordinates) and on the screen at `global`.
    virtual void contextMenuRequested(CollectionView& list, QPointF point, QPoint global) {
        (void)list, (void)point, (void)global;
    }
};

class CollectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CellFactory = std::function<CollectionViewCell*()>;
    enum class ScrollPosition { top, bottom };

    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    void setDataSource(CollectionViewDataSource* source) { source_ = source; }
    void registerCell(const QString& identifier, CellFactory factory);
    // The pool's cell of `identifier`, or a new one from its factory; null
    // for an identifier never registered.
    CollectionViewCell* dequeueReusableCell(const QString& identifier, int row);

    void reloadData();
    // `count` rows the data source now has at `row` (their sizes asked
    // for, or their estimates): the rows before them keep their sizes and
    // cells, so a row added to a long list costs that row only. The shown
    // cells of the rows after them are made again.
    void insertItems(int row, int count);
    // The rows (ascending) whose items the data source has replaced: their
    // sizes are asked for again (a row measured before is measured at
    // once, so the rows below do not move to an estimate) and their shown
    // cells made again; every other row keeps its size and cell.
    void reloadItems(const std::vector<int>& rows);
    void invalidateLayout();
    // Lays out now when the layout is dirty or the width changed; at a new
    // width alone a list at its end stays there, and otherwise its first
    // shown row keeps its place.
    void layoutIfNeeded();

    // Space above the header and below the last row, and between rows.
    void setContentInsets(double top, double bottom);
    double contentInsetTop() const { return insetTop_; }
    double contentInsetBottom() const { return insetBottom_; }
    void setLineSpacing(double spacing);
    double lineSpacing() const { return lineSpacing_; }

    // The width the rows were sized at: the viewport's, or less by the
    // scroll bar that the rows bring and that is not shown yet. A data
    // source sizes its rows at this width.
    double layoutWidth() const { return layoutWidth_; }
    int numberOfItems() const { return static_cast<int>(rows_.size()); }
    // A height as a row keeps it (a float's precision, far finer than a
    // pixel): a data source that keeps heights of its own keeps them so,
    // and a height asked for again compares equal to the one kept.
    static float rowHeight(double height) { return static_cast<float>(std::max(0.0, height)); }
    // The row's rectangle in content coordinates (after layoutIfNeeded();
    // at its estimated height while a row not yet shown has one).
    QRectF rectForItem(int row) const;
    double contentHeight() const { return contentHeight_; }
    double contentOffset() const;
    void setContentOffset(double y);
    // The row under a content point; none in the spacing, the header or the insets.
    std::optional<int> indexAt(QPointF point) const;
    // Shown cells, by row; the shown cell of a row or null.
    std::map<int, CollectionViewCell*> visibleCells() const { return visible_; }
    CollectionViewCell* cellForItem(int row) const;
    CollectionViewCell* header() const { return header_; }
    void scrollToItem(int row, ScrollPosition position, bool animated);
    // Cells made so far (by factories), and reloads so far, for tests and benchmarks.
    int cellsMade() const { return cellsMade_; }
    int reloadCount() const { return reloads_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Twelve bytes: a list of thousands keeps one a row. Its top stays a
    // double, summed over thousands of rows; whether the row was measured
    // or stands at its estimate is a bit of its own (`measured_`), as a
    // flag beside the two would round the row up to sixteen.
#pragma pack(push, 4)
    struct Row {
        double y = 0;
        float height = 0;
    };
#pragma pack(pop)
    static_assert(sizeof(Row) == 12);
    // A row's height as the data source gave it, and whether it is its
    // measure or its estimate.
    struct SizedRow {
        float height = 0;
        bool measured = true;
    };
    void scheduleLayout();
    void computeLayout();
    // computeLayout for a new width alone, keeping the shown rows in view.
    void relayoutForWidth();
    // Whether rows that overflow would bring a scroll bar not shown yet
    // (a shown list whose bar comes as needed and takes room).
    bool scrollBarMayCome() const;
    // The width the viewport loses to a scroll bar about to be shown; 0
    // when none is coming.
    int comingScrollBarWidth() const;
    SizedRow sizedRow(int row);
    // Sets the row's height and flag from `sized`.
    void setRow(int row, SizedRow sized);
    void updateScrollRange();
    // Asks the size of the rows [from, to) still at their estimate; true
    // when one of them changed its height (the positions are then renewed).
    bool measureRows(int from, int to);
    void updatePositions(int from);
    // The rows on screen at `offset`, as [first, end).
    std::pair<int, int> rowsAt(double offset) const;
    // Measures the rows a scroll to `row` shows, so the target holds.
    void measureAround(int row, ScrollPosition position);
    int scrollTargetOffset(int row, ScrollPosition position) const;
    void placeCells();
    // `hide`: false for a cell that stays shown until the caller hides it
    // (a reload that takes most cells again at once).
    void recycle(int row, CollectionViewCell* cell, bool tell, bool hide = true);
    void placeHeader(double offset);

    CollectionViewDataSource* source_ = nullptr;
    std::map<QString, CellFactory> factories_;
    std::map<QString, std::vector<CollectionViewCell*>> pools_;
    std::map<int, CollectionViewCell*> visible_;
    QPointer<CollectionViewCell> header_;
    std::vector<Row> rows_;
    std::vector<bool> measured_;  // by row, beside rows_
    double headerHeight_ = 0;
    double contentHeight_ = 0;
    double insetTop_ = 0;
    double insetBottom_ = 0;
    double lineSpacing_ = 0;
    int laidOutWidth_ = -1;
    int layoutWidth_ = 0;
    bool dirty_ = true;
    bool layoutPosted_ = false;
    bool placing_ = false;
    int cellsMade_ = 0;
    int reloads_ = 0;
    QPointer<QPropertyAnimation> scrollAnimation_;
};

}  // namespace uikit
