#pragma once
// The contacts tab's list: a QListView whose page keys find the row a page
// away by its position. Its rows differ in height (section headers beside
// contacts), and for such rows Qt's own page step takes about a minute at
// ten thousand rows. A page step lands on a contact, never on a header.
// Main thread.

#include <QListView>

namespace app {

class ContactListView : public QListView {
public:
    using QListView::QListView;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool selectable(int row) const;
};

}  // namespace app
