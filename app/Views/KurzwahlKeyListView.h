#pragma once
// A list view of speed-dial keys (caption left, number right, one line
// each, plain text) over a KurzwahlKeyListModel. A click or Return on a key
// goes to onSelect; when onDelete is set, the Delete key and the row's menu
// remove the key; when the model is movable, a key row is dragged within
// this same list only. It paints the rows it shows, so its widgets do not
// grow with the keys. Main thread.

#include <functional>

#include "app/Views/TwoTextRowListView.h"

namespace app {

class KurzwahlKeyListModel;

class KurzwahlKeyListView : public TwoTextRowListView {
    Q_OBJECT
public:
    explicit KurzwahlKeyListView(KurzwahlKeyListModel* model, QWidget* parent = nullptr);

    std::function<void(int row)> onDelete;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace app
