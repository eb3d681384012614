#pragma once
// The grid under the speed-dial keys: a list view in icon mode that takes a
// drop only of one key dragged from itself and hands the move on; a click
// on a key's detail button is reported apart from a click on the key.
// Main thread.

#include <QListView>
#include <functional>

namespace app {

class KurzwahlGridView : public QListView {
    Q_OBJECT
public:
    explicit KurzwahlGridView(QWidget* parent = nullptr);

    // (source row, destination row) of an accepted drop.
    std::function<void(int, int)> onMove;
    std::function<void(int)> onDetailButton;
    // Whether a drop is taken now.
    std::function<bool()> canMove;

    // The row a drop at `position` lands on: the key there, else the last.
    int destinationRow(const QPoint& position) const;
    // Whether a drag event comes from this grid with exactly one key.
    bool acceptsDrag(const QDropEvent& event) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace app
