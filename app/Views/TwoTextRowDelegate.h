#pragma once
// A list row of two texts on one line: the display text on the left, the
// text under `detailRole` on the right in the secondary colour; both
// elided, never read as markup (they come from the server or the address
// book). Rows are at least 44 px high. Main thread.

#include <QStyledItemDelegate>

namespace app {

class TwoTextRowDelegate : public QStyledItemDelegate {
public:
    TwoTextRowDelegate(int detailRole, QObject* parent);

    static constexpr int kRowHeight = 44;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width the detail text takes in `font` on a row whose text area is
    // `areaWidth` wide: the text's whole width, rounded up (a width rounded to
    // the nearest pixel can be a fraction short and cut the text), at most half
    // the area.
    static int detailWidth(const QFont& font, const QString& detail, int areaWidth);

private:
    int detailRole_;
};

}  // namespace app
