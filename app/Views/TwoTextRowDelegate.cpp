/*
 * Paints a row in two passes: the style draws the item without its text, then both texts are drawn
 * over it. The detail's width is settled first, and the title gets what remains after a gap.
 */
#include "app/Views/TwoTextRowDelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr int kMargin = 16;
}

TwoTextRowDelegate::TwoTextRowDelegate(int detailRole, QObject* parent)
    : QStyledItemDelegate(parent), detailRole_(detailRole) {}

void TwoTextRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString title = opt.text;
    const QString detail = index.data(detailRole_).toString();
    // With the text left in, the style would draw the title as well, under the one painted below.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QRect area = opt.rect.adjusted(kMargin, 0, -kMargin, 0);
    const QFontMetrics metrics(opt.font);
    const int detailSpace = detailWidth(opt.font, detail, area.width());
    // QRect::right() is left + width - 1, hence the + 1. In a row 332 px wide starting at 0 the
    // area spans 16 to 315; an 80 px detail starts at 236, and the title gets 300 - 80 - 16 = 204
    // px.
    const QRect detailRect(area.right() - detailSpace + 1, area.top(), detailSpace, area.height());
    const QRect titleRect(area.left(), area.top(), std::max(0, area.width() - detailSpace - kMargin), area.height());
    const auto flags = Qt::AlignVCenter | Qt::TextSingleLine;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(titleRect, Qt::AlignLeft | flags, metrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(detailRect, Qt::AlignRight | flags, metrics.elidedText(detail, Qt::ElideRight, detailRect.width()));
    painter->restore();
}

int TwoTextRowDelegate::detailWidth(const QFont& font, const QString& detail, int areaWidth) {
    const int whole = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(detail)));
    return std::min(whole, areaWidth / 2);
}

QSize TwoTextRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // A font 20 px high gives 36 and so the minimum of 44; one of 30 px gives 46. The width of 0
    // makes no demand on the view.
    return {0, std::max(kRowHeight, option.fontMetrics.height() + 16)};
}

}  // namespace app
