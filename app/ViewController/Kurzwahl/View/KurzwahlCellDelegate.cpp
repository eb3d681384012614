/*
 * Paints one key cell in layers: the partly rounded background, name and status, the glyph of the
 * detail button, and last the avatar circle over the background's left edge. Texts, corners and
 * states come from the roles of KurzwahlItemModel, while base colours, item size and the chat
 * switch are members of the delegate. All positions are derived from the cell's rectangle on each
 * paint.
 */
#include "app/ViewController/Kurzwahl/View/KurzwahlCellDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ViewController/Kurzwahl/View/KurzwahlItemModel.h"
#include "framework/Avatar/AvatarStateInfo.h"
#include "uikit/ThemeConversion.h"

namespace app {

namespace {

constexpr qreal kRadius = 10.0;

// Runs clockwise from the top left. corners is a bit mask; a corner that is not in it has radius
// 0, so its arc is left out and the two edges meet in a sharp angle.
QPainterPath roundedPath(const QRectF& r, unsigned corners) {
    auto radius = [&](KurzwahlCorner c) { return (corners & c) ? kRadius : 0.0; };
    QPainterPath path;
    const qreal tl = radius(cornerTopLeft), tr = radius(cornerTopRight), bl = radius(cornerBottomLeft), br = radius(cornerBottomRight);
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts angles counterclockwise from three o'clock, so a sweep of -90 runs clockwise, here
    // from the top at 90 to the right at 0. Each arc has to begin where the line before it ends,
    // or arcTo() adds a connecting line.
    if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QColor stateColour(int state) {
    using S = framework::AvatarStateInfo::AvatarState;
    return uikit::toQColor(framework::color(static_cast<S>(state)));
}

}  // namespace

// The + 1 makes up for QRect::right() lying one pixel inside the width, so exactly kDetailPadding
// pixels stay free on the right. The button is as high as the item.
QRect KurzwahlCellDelegate::detailButtonRect(const QRect& item) {
    return QRect(item.right() - kDetailPadding - kDetailButtonSize + 1, item.top(), kDetailButtonSize, item.height());
}

QSize KurzwahlCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return itemSize_; }

void KurzwahlCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    // For an avatar of 40 the background starts at 23, while the circle spans 1 to 41, so about
    // half of it stands out on the left.
    const int halfAvatar = kAvatarSize / 2 + 3;
    const QRectF wrapper(cell.left() + halfAvatar, cell.top(), cell.width() - halfAvatar, cell.height());
    const unsigned corners = index.data(KurzwahlItemModel::cornersRole).toUInt();
    QColor fill = background_;
    if (option.state & QStyle::State_Selected) fill = fill.darker(110);
    painter->fillPath(roundedPath(wrapper, corners), fill);

    // Text inside the background, left of the detail button.
    const QRect detail = detailButtonRect(cell);
    // In the same example the text starts at 48, clear of the avatar.
    const int textLeft = static_cast<int>(wrapper.left()) + 25;
    const int textWidth = std::max(0, detail.left() - textLeft);
    // The name sits at the bottom of the upper part and the status at the top of the rest, so they
    // meet at one line. A cell 50 high is split into 22 and 28.
    const int nameHeight = static_cast<int>(cell.height() * 0.45);
    QFont font = option.font;
    painter->setFont(font);
    painter->setPen(text_);
    const QFontMetrics metrics(font);
    // One line, clipped: a caption may be long or carry direction marks.
    const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    painter->setClipRect(QRect(textLeft, cell.top(), textWidth, cell.height()));
    painter->drawText(QRect(textLeft, cell.top(), textWidth, nameHeight), Qt::AlignLeft | Qt::AlignBottom, name);
    const QString status = index.data(KurzwahlItemModel::statusTextRole).toString();
    if (!status.isEmpty()) {
        QFont small = font;
        small.setPointSizeF(font.pointSizeF() * 0.8);
        painter->setFont(small);
        const QVariant colour = index.data(KurzwahlItemModel::statusColorRole);
        painter->setPen(colour.isValid() ? colour.value<QColor>() : text_);
        painter->drawText(QRect(textLeft, cell.top() + nameHeight, textWidth, cell.height() - nameHeight),
                          Qt::AlignLeft | Qt::AlignTop,
                          QFontMetrics(small).elidedText(status, Qt::ElideRight, textWidth));
    }
    // The button and the avatar lie outside the text's clip and would be cut away.
    painter->setClipping(false);

    // Detail button: a chat bubble, or the menu glyph with chat off.
    painter->setPen(QPen(tint_, 1.5));
    const QPointF c = QRectF(detail).center();
    if (chatDisabled_) {
        for (int i = -1; i <= 1; ++i) painter->drawEllipse(QPointF(c.x() + i * 6, c.y()), 1.5, 1.5);
    } else {
        painter->drawRoundedRect(QRectF(c.x() - 8, c.y() - 6, 16, 11), 3, 3);
    }

    // The avatar overlaps the background's left edge.
    const QRectF avatar(cell.left() + 1, cell.top() + (cell.height() - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
    painter->setPen(QPen(stateColour(index.data(KurzwahlItemModel::avatarStateRole).toInt()), 2));
    // Derived from the fill, so the avatar darkens along with a selected cell.
    painter->setBrush(fill.darker(125));
    // A pen of width 2 is centred on the outline; the inset of 1 keeps the ring inside the
    // avatar's square.
    painter->drawEllipse(avatar.adjusted(1, 1, -1, -1));
    QFont initialsFont = font;
    initialsFont.setPointSizeF(font.pointSizeF() * 0.75);
    painter->setFont(initialsFont);
    painter->setPen(text_);
    painter->drawText(avatar, Qt::AlignCenter, index.data(KurzwahlItemModel::initialsRole).toString());
    painter->restore();
}

}  // namespace app
