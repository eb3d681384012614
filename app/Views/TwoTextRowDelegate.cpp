#include "app/Views/TwoTextRowDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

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
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QRect area = opt.rect.adjusted(kMargin, 0, -kMargin, 0);
    const QFontMetrics& metrics = opt.fontMetrics;
    const int detailWidth = std::min(metrics.horizontalAdvance(detail), area.width() / 2);
    const QRect detailRect(area.right() - detailWidth + 1, area.top(), detailWidth, area.height());
    const QRect titleRect(area.left(), area.top(), std::max(0, area.width() - detailWidth - kMargin), area.height());
    const auto flags = Qt::AlignVCenter | Qt::TextSingleLine;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(titleRect, Qt::AlignLeft | flags, metrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(detailRect, Qt::AlignRight | flags, metrics.elidedText(detail, Qt::ElideRight, detailRect.width()));
    painter->restore();
}

QSize TwoTextRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {0, std::max(kRowHeight, option.fontMetrics.height() + 16)};
}

}  // namespace app
