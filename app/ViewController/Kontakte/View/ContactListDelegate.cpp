/*
 * Paints the contact list's header bands and contact rows, telling them apart by isHeaderRole,
 * which also decides the height in sizeHint(). Contact rows are drawn through a QTextLayout so
 * that the highlight ranges supplied by the model can have their own colour.
 */
#include "app/ViewController/Kontakte/View/ContactListDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

#include "app/ViewController/Kontakte/View/ContactListItemModel.h"
#include "app/Views/EmptyStateView.h"

namespace app {

ContactListDelegate::ContactListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// An invalid colour makes paint() fall back to the option's palette. No repaint is requested here,
// so the view has to be updated by the caller.
void ContactListDelegate::setColours(const QColor& text, const QColor& highlight, const QColor& headerBand,
                                     const QColor& separator) {
    text_ = text;
    highlight_ = highlight;
    headerBand_ = headerBand;
    separator_ = separator;
}

QSize ContactListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(ContactListItemModel::isHeaderRole).toBool();
    return {option.rect.width(), header ? kHeaderHeight : kRowHeight};
}

void ContactListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect area = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QColor textColour = text_.isValid() ? text_ : option.palette.color(QPalette::Text);
    // Headers return early and so get no selection fill, highlights or separator.
    if (index.data(ContactListItemModel::isHeaderRole).toBool()) {
        painter->fillRect(area, headerBand_.isValid() ? headerBand_ : option.palette.color(QPalette::AlternateBase));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(textColour);
        painter->drawText(area.adjusted(kLeftPadding, 0, -kLeftPadding, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
        return;
    }
    if (option.state & QStyle::State_Selected) painter->fillRect(area, option.palette.color(QPalette::Highlight));
    QList<QTextLayout::FormatRange> formats;
    for (const auto& value : index.data(ContactListItemModel::highlightRangesRole).toList()) {
        // Each range is packed in a QPoint, x as start and y as length: (2, 3) colours characters
        // 2, 3 and 4.
        const QPoint range = value.toPoint();
        QTextLayout::FormatRange format;
        format.start = range.x();
        format.length = range.y();
        format.format.setForeground(highlight_.isValid() ? highlight_ : option.palette.color(QPalette::Link));
        formats.push_back(format);
    }
    QTextLayout layout(text, option.font);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The huge width keeps the text on one line; the clip rectangle below cuts off what does not
    // fit.
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    const QRect textArea = area.adjusted(kLeftPadding, 0, -7, 0);
    painter->setClipRect(textArea);
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText) : textColour);
    // Centres the line vertically: 20 high in a 44 high area, it starts 12 below the top.
    const qreal top = textArea.top() + (textArea.height() - (line.isValid() ? line.height() : 0)) / 2.0;
    layout.draw(painter, QPointF(textArea.left(), top));
    // The separator runs to the row's right edge, beyond the text area, so the clip has to go
    // first.
    painter->setClipping(false);
    auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Without an item view to ask, the separator is drawn.
    if (!view || separatorStyle(*view) == SeparatorStyle::singleLine) {
        painter->setPen(separator_.isValid() ? separator_ : option.palette.color(QPalette::Mid));
        painter->drawLine(area.left() + kLeftPadding, area.bottom(), area.right(), area.bottom());
    }
    painter->restore();
}

}  // namespace app
