#pragma once
// A contact's numbers in one list view (label left, number right) over a
// ContactNumberListModel, standing as one row of the contact's table. It
// is as high as its numbers up to kShownRows of them; more scroll inside
// it, so its widgets do not grow with the numbers. A click or Return on a
// number goes to onSelect; the row's context menu is filled by onMenu.
// Main thread.

#include <functional>

#include "app/Views/TwoTextRowListView.h"

class QMenu;

namespace app {

class ContactNumberListModel;

class ContactNumberListView : public TwoTextRowListView {
    Q_OBJECT
public:
    static constexpr int kShownRows = 8;

    // Takes ownership of `model`.
    explicit ContactNumberListView(ContactNumberListModel* model, QWidget* parent = nullptr);

    std::function<void(int row, QMenu& menu)> onMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace app
