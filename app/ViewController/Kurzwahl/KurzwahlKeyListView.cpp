/*
 * Lists the keys of a KurzwahlKeyListModel and turns input into row numbers. A click, Return or
 * Enter goes to onSelect, and Delete or the context menu to onDelete. A drag within the list goes
 * to the model's dropMimeData(), so the view itself changes no key. KeyRowDelegate paints the two
 * texts of a row over the background drawn by the style.
 */
#include "app/ViewController/Kurzwahl/KurzwahlKeyListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

#include "app/ViewController/Kurzwahl/KurzwahlKeyListModel.h"
#include "framework/L10n/L10n.h"

namespace app {

namespace {

constexpr int kMargin = 16;
constexpr int kRowHeight = 44;

// Caption on the left, number on the right in the secondary colour; both
// one line, elided, never read as markup (the texts come from the server).
class KeyRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString title = opt.text;
        const QString detail = index.data(KurzwahlKeyListModel::numberRole).toString();
        // Emptied after the title is saved, so that the style draws the background and selection
        // but not the text, which would otherwise appear twice.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const bool selected = opt.state & QStyle::State_Selected;
        const QRect area = opt.rect.adjusted(kMargin, 0, -kMargin, 0);
        const QFontMetrics& metrics = opt.fontMetrics;
        // The number takes the width it needs, but at most half the row. In a row 320 wide the
        // area is 288: a number of 100 leaves 288 - 100 - 16 = 172 for the title, and a number of
        // 200 is cut to 144.
        const int detailWidth = std::min(metrics.horizontalAdvance(detail), area.width() / 2);
        // QRect::right() is left plus width minus 1, hence the + 1 that makes the number end
        // exactly at the margin.
        const QRect detailRect(area.right() - detailWidth + 1, area.top(), detailWidth, area.height());
        const QRect titleRect(area.left(), area.top(), std::max(0, area.width() - detailWidth - kMargin), area.height());
        const auto flags = Qt::AlignVCenter | Qt::TextSingleLine;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(titleRect, Qt::AlignLeft | flags, metrics.elidedText(title, Qt::ElideRight, titleRect.width()));
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(detailRect, Qt::AlignRight | flags,
                          metrics.elidedText(detail, Qt::ElideRight, detailRect.width()));
        painter->restore();
    }

    // The width is 0 because the texts are elided to whatever width the row gets. A font height of
    // 20 gives 36 and so the minimum of 44; a height of 30 gives 46.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {0, std::max(kRowHeight, option.fontMetrics.height() + 16)};
    }
};

}  // namespace

KurzwahlKeyListView::KurzwahlKeyListView(KurzwahlKeyListModel* model, QWidget* parent) : QListView(parent) {
    // QListView takes ownership of neither model nor delegate. The delegate therefore gets the
    // view as its parent, while the model stays with whoever made it.
    setModel(model);
    setItemDelegate(new KeyRowDelegate(this));
    // Allowed because sizeHint() depends on the font and not on the row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onSelect) onSelect(index.row());
    });
}

void KurzwahlKeyListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->key() == Qt::Key_Delete && onDelete) return onDelete(current.row());
    // Key_Return is the main key, Key_Enter the one on the keypad. Handled keys do not go on to
    // QListView; without a current row or a callback they do.
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onSelect)
        return onSelect(current.row());
    QListView::keyPressEvent(event);
}

void KurzwahlKeyListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !onDelete) return event->ignore();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("kurzwahlRowMenu"));
    // Kept as a number, because a QModelIndex should not be held across exec(), whose event loop
    // may let the model change.
    const int row = index.row();
    connect(menu.addAction(QString::fromStdString(framework::L10n::delete_())), &QAction::triggered, this,
            [this, row] {
                if (onDelete) onDelete(row);
            });
    // exec() returns only when the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

// Only a key row of this same list is taken.
void KurzwahlKeyListView::dragEnterEvent(QDragEnterEvent* event) {
    // The source is null for a drag from another application, which is refused here as well.
    if (event->source() != this) return event->ignore();
    QListView::dragEnterEvent(event);
}

void KurzwahlKeyListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) return event->ignore();
    QListView::dragMoveEvent(event);
}

// The drop lands on the key under the pointer; below the last key it
// lands on the last key.
void KurzwahlKeyListView::dropEvent(QDropEvent* event) {
    auto* keys = qobject_cast<KurzwahlKeyListModel*>(model());
    if (event->source() != this || !keys || keys->rowCount() == 0) return event->ignore();
    QModelIndex target = indexAt(event->position().toPoint());
    if (!target.isValid()) target = keys->index(keys->rowCount() - 1);
    // Row and column -1 with the target as parent mean "onto this item" in Qt's drop convention.
    // Calling the model directly avoids the choice between above, on and below an item that
    // QListView would make from the pointer's position.
    if (!keys->dropMimeData(event->mimeData(), Qt::MoveAction, -1, -1, target)) return event->ignore();
    event->acceptProposedAction();
    // The base dropEvent() is not called, so the dragging state is ended here and the repaint
    // removes the drop indicator.
    setState(NoState);
    viewport()->update();
}

}  // namespace app
