/*
 * Fills a scrolling column with the sections and rows that a data source supplies. A full reload
 * throws away the old widgets and asks the source for each section in turn: header, rows, footer.
 * The cells are kept by section and row and each section's rows have a layout of their own, so one
 * row can be replaced without touching the rest. Taps go the other way, from cell to table to
 * source, with the position looked up at that moment.
 */
#include "uikit/TableView.h"

#include <QLabel>
#include <QLayoutItem>
#include <QVBoxLayout>

#include "uikit/TableCell.h"

namespace uikit {

TableView::TableView(QWidget* parent) : QScrollArea(parent), content_(new QWidget), column_(new QVBoxLayout(content_)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setWidget(content_);
    setBackgroundColor(QColor(242, 242, 247));
}

void TableView::setBackgroundColor(const QColor& color) {
    background_ = color;
    content_->setAutoFillBackground(true);
    QPalette p = content_->palette();
    p.setColor(QPalette::Window, color);
    content_->setPalette(p);
}

namespace {
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The widget lives on until the event loop deletes it, so it is hidden now or it would
            // still show among the new rows. The delay also lets a cell's tap handler trigger a
            // reload.
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            clearLayout(l);
            delete l;  // a layout is its own item
            continue;
        }
        delete item;
    }
}
}  // namespace

void TableView::reloadData() {
    ++reloads_;
    clearLayout(column_);
    cells_.clear();
    blocks_.clear();
    // Without a source the table is left empty.
    if (!source_) return;
    const int sections = source_->numberOfSections(*this);
    // An empty header or footer text adds nothing, as it would draw a blank
    // band; rows without a header text above them keep a plain gap from
    // what comes before. A section without rows or texts takes no room.
    for (int s = 0; s < sections; ++s) {
        // Tells whether a label was added, which decides if the section still needs a gap above
        // its rows.
        auto addText = [&](const std::optional<QString>& text) {
            if (!text || text->isEmpty()) return false;
            auto* label = new QLabel(*text, content_);
            label->setTextFormat(Qt::PlainText);
            label->setContentsMargins(16, 8, 16, 4);
            // A footer's explanation is a sentence or two: it wraps at a
            // narrow window instead of widening the table past it.
            label->setWordWrap(true);
            // The source gets the label after the defaults are set, so its own changes win.
            source_->willDisplayHeaderFooter(*this, *label);
            column_->addWidget(label);
            return true;
        };
        const bool headed = addText(source_->headerTitle(*this, s));
        const int rows = source_->numberOfRows(*this, s);
        if (rows > 0 && !headed) column_->addSpacing(kSectionGap);
        auto* block = new QVBoxLayout;
        block->setSpacing(1);
        column_->addLayout(block);
        // A section without rows gets its block and cell list too, so the section number stays a
        // valid index into both.
        blocks_.push_back(block);
        cells_.emplace_back();
        for (int r = 0; r < rows; ++r) {
            QWidget* cell = source_->cellForRow(*this, {s, r});
            // A null cell is recorded as well, or the rows after it would be found under the wrong
            // number.
            cells_.back().push_back(cell);
            if (cell) block->addWidget(cell);
        }
        for (QWidget* cell : cells_.back()) forwardTaps(cell);
        addText(source_->footerTitle(*this, s));
    }
    // Takes up the height left over, so a short table stays at the top instead of spreading out.
    column_->addStretch(1);
}

void TableView::reloadRow(TableIndex index) {
    QWidget* old = cellAt(index);
    if (!old || !source_) return;
    QWidget* cell = source_->cellForRow(*this, index);
    QVBoxLayout* block = blocks_[index.section];
    // The layout position can differ from the row number because null cells have no place in it:
    // if row 1 is null, row 2 is at position 1.
    const int at = block->indexOf(old);
    old->hide();
    old->deleteLater();
    cells_[index.section][index.row] = cell;
    if (!cell) return;
    block->insertWidget(at, cell);
    forwardTaps(cell);
}

void TableView::forwardTaps(QWidget* cell) {
    auto* tc = qobject_cast<TableCell*>(cell);
    if (!tc) return;
    connect(tc, &TableCell::tapped, this, [this, tc] {
        // The index is looked up at the tap, not captured when connecting. A cell that a reload
        // has already taken out finds no index, and its tap is dropped.
        if (auto index = indexOf(tc); index && source_) source_->didSelectRow(*this, *index);
    });
}

QWidget* TableView::cellAt(TableIndex index) const {
    // An index outside the table gives null, as a row without a cell does, so callers need just
    // one check.
    if (index.section < 0 || index.section >= static_cast<int>(cells_.size())) return nullptr;
    const auto& rows = cells_[index.section];
    if (index.row < 0 || index.row >= static_cast<int>(rows.size())) return nullptr;
    return rows[index.row];
}

std::optional<TableIndex> TableView::indexOf(const QWidget* cell) const {
    for (std::size_t s = 0; s < cells_.size(); ++s)
        for (std::size_t r = 0; r < cells_[s].size(); ++r)
            if (cells_[s][r] == cell) return TableIndex{static_cast<int>(s), static_cast<int>(r)};
    return std::nullopt;
}

void TableView::deselectRow(TableIndex index) {
    // The cast gives null for a missing cell or one of another class, and the call then does
    // nothing.
    if (auto* tc = qobject_cast<TableCell*>(cellAt(index))) tc->setHighlighted(false);
}

}  // namespace uikit
