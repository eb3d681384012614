#pragma once
// A list view of two-text rows (a caption left, a number right, drawn by
// TwoTextRowDelegate), one row selected at a time and none edited in
// place; a click, Return or Enter on a row goes to onSelect. The lists of
// a contact's numbers and of the speed-dial keys build on it. Main thread.

#include <QListView>
#include <functional>

namespace app {

class TwoTextRowListView : public QListView {
    Q_OBJECT
public:
    // `numberRole`: the model's role of the text on the right.
    TwoTextRowListView(int numberRole, QWidget* parent);

    std::function<void(int row)> onSelect;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace app
