#pragma once
// Draws the contact list's rows: a section header (its letter on the
// header band), or a contact's name with the query's matches in the tint
// colour, and a separator line below when the list shows separators.
// Main thread.

#include <QColor>
#include <QStyledItemDelegate>

namespace app {

class ContactListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kHeaderHeight = 26;
    static constexpr int kLeftPadding = 14;

    explicit ContactListDelegate(QObject* parent = nullptr);
    void setColours(const QColor& text, const QColor& highlight, const QColor& headerBand, const QColor& separator);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor text_;
    QColor highlight_;
    QColor headerBand_;
    QColor separator_;
};

}  // namespace app
