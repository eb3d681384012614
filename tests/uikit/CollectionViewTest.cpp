// The kit's virtualised list: rows from the size callback, widgets only for
// rows on screen and reused by identifier, positions, reload and hit tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QScrollBar>

#include <map>
#include <vector>

#include "uikit/CollectionView.h"
#include "uikit/OffscreenApp.h"

namespace {

struct CountingCell : uikit::CollectionViewCell {
    int row = -1;
    int reuses = 0;
    void prepareForReuse() override {
        ++reuses;
        row = -1;
    }
};

// Rows of fixed heights; odd rows use a second identifier.
struct Rows : uikit::CollectionViewDataSource {
    std::vector<double> heights;
    double estimate = 0;  // 0: every row measured on each layout
    std::vector<int> measured;
    int sizeQuestions = 0;
    std::vector<int> ended;
    double header = 0;
    std::optional<QPointF> rightClick;

    int numberOfItems(uikit::CollectionView&) override { return static_cast<int>(heights.size()); }
    QSizeF sizeForItem(uikit::CollectionView&, int row) override {
        ++sizeQuestions;
        measured.push_back(row);
        return {1, heights[static_cast<std::size_t>(row)]};
    }
    double estimatedHeightForItem(uikit::CollectionView&, int) override { return estimate; }
    uikit::CollectionViewCell* cellForItem(uikit::CollectionView& list, int row) override {
        auto* cell = static_cast<CountingCell*>(list.dequeueReusableCell(row % 2 ? "odd" : "even", row));
        cell->row = row;
        return cell;
    }
    void didEndDisplaying(uikit::CollectionView&, uikit::CollectionViewCell&, int row) override { ended.push_back(row); }
    double headerHeight(uikit::CollectionView&) override { return header; }
    uikit::CollectionViewCell* headerView(uikit::CollectionView& list) override {
        return list.dequeueReusableCell("header", -1);
    }
    void contextMenuRequested(uikit::CollectionView&, QPointF point, QPoint) override { rightClick = point; }
};

class CollectionViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"even", "odd", "header"}) list.registerCell(id, [] { return new CountingCell; });
        list.setDataSource(&rows);
        list.resize(300, 200);
    }
    std::map<int, int> shownRows() const {
        std::map<int, int> shown;
        for (auto [row, cell] : list.visibleCells()) shown[row] = static_cast<CountingCell*>(cell)->row;
        return shown;
    }

    QApplication& app = uikit::OffscreenApp::instance();
    Rows rows;
    uikit::CollectionView list;
};

TEST_F(CollectionViewTest, MakesCellsOnlyForRowsOnScreenAndReusesThemByIdentifier) {
    rows.heights.assign(10000, 50);
    list.setLineSpacing(10);
    list.setContentInsets(10, 10);
    list.show();
    list.reloadData();
    // 10 + 50, then 60 per row: rows 0..3 reach into the 200 points.
    EXPECT_EQ(shownRows(), (std::map<int, int>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_DOUBLE_EQ(list.contentHeight(), 10 + 10000 * 50 + 9999 * 10 + 10);
    EXPECT_EQ(list.rectForItem(2), QRectF(0, 130, list.viewport()->width(), 50));

    for (int step = 0; step < 200; ++step) list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + 200);
    EXPECT_LE(list.cellsMade(), 10) << "scrolling reuses the cells that left";
    const auto shown = shownRows();
    for (auto [row, filledFor] : shown) EXPECT_EQ(row, filledFor);
    EXPECT_FALSE(rows.ended.empty());

    // Bottom: the last row's end plus the inset meets the visible end.
    list.scrollToItem(9999, uikit::CollectionView::ScrollPosition::bottom, false);
    EXPECT_DOUBLE_EQ(list.contentOffset(), list.rectForItem(9999).bottom() + 10 - list.viewport()->height());
    ASSERT_NE(list.cellForItem(9999), nullptr);
    list.scrollToItem(5000, uikit::CollectionView::ScrollPosition::top, false);
    EXPECT_DOUBLE_EQ(list.contentOffset(), list.rectForItem(5000).top() - 10);
    EXPECT_EQ(list.cellForItem(5000)->geometry().top(), 10);
}

TEST_F(CollectionViewTest, HitTestsFindRowsButNotTheSpacingHeaderOrInsets) {
    rows.heights = {40, 80, 20};
    rows.header = 55;
    list.setLineSpacing(10);
    list.setContentInsets(5, 5);
    list.show();
    list.reloadData();
    ASSERT_NE(list.header(), nullptr);
    EXPECT_EQ(list.header()->geometry(), QRect(0, 5, list.viewport()->width(), 55));
    struct Case {
        double y;
        std::optional<int> row;
    } cases[] = {{2, std::nullopt}, {30, std::nullopt}, {60, 0}, {99.5, 0}, {100, std::nullopt},
                 {110, 1}, {189, 1}, {195, std::nullopt}, {200, 2}, {219, 2}, {221, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(list.indexAt({10, c.y}), c.row) << c.y;

    // A right click on the viewport reaches the data source in content coordinates.
    list.setContentOffset(20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 100), list.viewport()->mapToGlobal(QPoint(10, 100)));
    QApplication::sendEvent(list.viewport(), &event);
    ASSERT_TRUE(rows.rightClick);
    EXPECT_EQ(*rows.rightClick, QPointF(10, 120));
}

TEST_F(CollectionViewTest, ReloadRecyclesEveryCellWhileInvalidationOnlyAsksForSizesAgain) {
    rows.heights = {30, 30, 30};
    list.show();
    list.reloadData();
    auto* first = static_cast<CountingCell*>(list.cellForItem(0));
    ASSERT_NE(first, nullptr);
    const int questions = rows.sizeQuestions;
    const int reuses = first->reuses;
    const int made = list.cellsMade();

    rows.heights = {30, 60, 30};
    list.invalidateLayout();
    EXPECT_EQ(rows.sizeQuestions, questions) << "deferred to the next layout pass";
    QApplication::processEvents();
    EXPECT_EQ(rows.sizeQuestions, questions + 3);
    EXPECT_EQ(list.cellForItem(0), first) << "cells stay";
    EXPECT_EQ(first->reuses, reuses);
    EXPECT_EQ(list.rectForItem(2).top(), 90);

    const std::vector<uikit::CollectionViewCell*> cells{list.cellForItem(0), list.cellForItem(1), list.cellForItem(2)};
    rows.heights = {30};
    rows.ended.clear();
    list.reloadData();
    EXPECT_EQ(rows.ended, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(first->reuses, reuses + 1);
    EXPECT_EQ(shownRows(), (std::map<int, int>{{0, 0}}));
    EXPECT_EQ(list.cellsMade(), made) << "the pool gives a recycled cell back";
    // The cell the reload took again is shown; those it did not are hidden.
    for (auto* cell : cells) EXPECT_EQ(cell->isVisible(), cell == list.cellForItem(0)) << cell;

    rows.heights.clear();
    list.reloadData();
    EXPECT_TRUE(list.visibleCells().empty());
    for (auto* cell : cells) EXPECT_FALSE(cell->isVisible()) << cell;
    EXPECT_EQ(list.indexAt({1, 1}), std::nullopt);
    list.scrollToItem(0, uikit::CollectionView::ScrollPosition::bottom, false);  // nothing to scroll to
}

// A row added to a long list (a message arriving) is sized alone; the rows
// before it keep their cells, and rows after one added in the middle move
// down with their shown cells filled again for their new rows.
TEST_F(CollectionViewTest, InsertedRowsAloneAreSizedAndTheShownRowsBeforeThemKeepTheirCells) {
    rows.heights.assign(1000, 50);
    list.setLineSpacing(10);
    list.show();
    list.reloadData();
    auto* first = list.cellForItem(0);
    ASSERT_NE(first, nullptr);
    const int questions = rows.sizeQuestions;
    const int reloads = list.reloadCount();

    rows.heights.push_back(80);
    rows.heights.push_back(20);
    list.insertItems(1000, 2);
    EXPECT_EQ(rows.sizeQuestions, questions + 2);
    EXPECT_EQ(list.reloadCount(), reloads);
    EXPECT_EQ(list.cellForItem(0), first);
    ASSERT_EQ(list.numberOfItems(), 1002);
    EXPECT_EQ(list.rectForItem(1001), QRectF(0, 1000 * 60 + 80 + 10, list.viewport()->width(), 20));
    EXPECT_DOUBLE_EQ(list.contentHeight(), 1000 * 60 + 80 + 10 + 20);
    list.scrollToItem(1001, uikit::CollectionView::ScrollPosition::bottom, false);
    EXPECT_NE(list.cellForItem(1001), nullptr);

    list.scrollToItem(0, uikit::CollectionView::ScrollPosition::top, false);
    first = list.cellForItem(0);
    rows.heights.insert(rows.heights.begin() + 1, 30);
    list.insertItems(1, 1);
    EXPECT_EQ(list.cellForItem(0), first);
    EXPECT_EQ(list.rectForItem(2).top(), 50 + 10 + 30 + 10);
    for (auto [row, filledFor] : shownRows()) EXPECT_EQ(row, filledFor);
    EXPECT_NE(list.cellForItem(1), nullptr);
}

// A list not on screen (a conversation in another tab) is laid out at its
// whole width, and a row added to it is sized alone: a scroll bar it would
// bring once shown is not taken for a width change on every insert.
TEST_F(CollectionViewTest, AHiddenListSizesAnInsertedRowAloneThoughItsRowsOverflow) {
    rows.heights.assign(1000, 50);
    list.reloadData();
    list.layoutIfNeeded();
    ASSERT_EQ(list.layoutWidth(), list.viewport()->width());
    const int questions = rows.sizeQuestions;
    rows.heights.push_back(80);
    list.insertItems(1000, 1);
    list.layoutIfNeeded();
    EXPECT_EQ(rows.sizeQuestions, questions + 1);
    EXPECT_DOUBLE_EQ(list.contentHeight(), 1000 * 50 + 80);
}

// Rows of 100 estimated at 50: only rows on screen are measured, and rows
// measured later move neither the rows shown nor a scroll target.
TEST_F(CollectionViewTest, WithEstimatesOnlyRowsOnScreenAreMeasuredAndShownRowsKeepTheirPlace) {
    rows.heights.assign(10000, 100);
    rows.estimate = 50;
    list.setLineSpacing(10);
    list.setContentInsets(10, 10);
    list.show();
    rows.measured.clear();
    list.reloadData();
    EXPECT_EQ(rows.measured, (std::vector<int>{0, 1, 2, 3})) << "estimates let 0..3 in; measured, 0 and 1 fill 200";
    EXPECT_EQ(shownRows(), (std::map<int, int>{{0, 0}, {1, 1}}));
    EXPECT_DOUBLE_EQ(list.contentHeight(), 10 + 4 * 100 + 9996 * 50 + 9999 * 10 + 10);
    EXPECT_EQ(list.rectForItem(5), QRectF(0, 10 + 4 * 110 + 60, list.viewport()->width(), 50)) << "after 0..3 measured";

    // Scrolling down measures what comes in; the rows shown stay put.
    rows.measured.clear();
    list.verticalScrollBar()->setValue(300);
    EXPECT_EQ(rows.measured, (std::vector<int>{4})) << "2 and 3 were measured before";
    EXPECT_EQ(list.cellForItem(3)->geometry().top(), 10 + 3 * 110 - 300);

    // A jump far down, then a step back up into rows still at their estimate:
    // the row shown first keeps its place on screen.
    list.scrollToItem(6000, uikit::CollectionView::ScrollPosition::top, false);
    EXPECT_EQ(list.cellForItem(6000)->geometry().top(), 10);
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() - 30);
    ASSERT_NE(list.cellForItem(5999), nullptr);
    EXPECT_EQ(list.cellForItem(6000)->geometry().top(), 40);
    EXPECT_DOUBLE_EQ(list.rectForItem(6000).top() - list.rectForItem(5999).top(), 110);

    list.scrollToItem(9999, uikit::CollectionView::ScrollPosition::bottom, false);
    EXPECT_DOUBLE_EQ(list.contentOffset(), list.rectForItem(9999).bottom() + 10 - list.viewport()->height());
    EXPECT_EQ(list.cellForItem(9999)->geometry().bottom() + 1, list.viewport()->height() - 10);

    // A new layout (another width) goes back to the estimates.
    rows.measured.clear();
    list.resize(250, 200);
    EXPECT_LE(rows.measured.size(), 6u);
    for (auto [row, cell] : list.visibleCells()) EXPECT_EQ(cell->height(), 100) << row;
}

}  // namespace
