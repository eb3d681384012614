#pragma once
// Draws one speed-dial key: the avatar (initials in a circle ringed in the
// phone-state colour) overlapping the left edge of a rounded background
// (corners as the grid chose them), the caption and below it the presence
// text in the presence colour, and the detail button at the right edge.
// Long or right-to-left captions are clipped to the key. Main thread.

#include <QColor>
#include <QStyledItemDelegate>

namespace app {

class KurzwahlCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kDetailButtonSize = 30;  // the desktop's
    static constexpr int kDetailPadding = 5;
    static constexpr int kAvatarSize = 30;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setItemSize(QSize size) { itemSize_ = size; }
    void setColours(QColor text, QColor background, QColor tint) {
        text_ = text;
        background_ = background;
        tint_ = tint;
    }
    // The detail button's picture: the menu glyph with chat off.
    void setChatDisabled(bool disabled) { chatDisabled_ = disabled; }
    bool chatDisabled() const { return chatDisabled_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The detail button's area within a key's rectangle.
    static QRect detailButtonRect(const QRect& item);

private:
    QSize itemSize_{200, 40};
    QColor text_{Qt::black};
    QColor background_{Qt::white};
    QColor tint_{Qt::blue};
    bool chatDisabled_ = false;
};

}  // namespace app
