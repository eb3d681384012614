#pragma once
// The contact list's type filter: three exclusive buttons (all, address
// book, server) in the order of the filter's raw values. A click reports
// the chosen index; choosing in code reports nothing. Main thread.

#include <QColor>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace app {

class ContactTypeFilterControl : public QWidget {
    Q_OBJECT
public:
    explicit ContactTypeFilterControl(QWidget* parent = nullptr);
    int selectedIndex() const;
    void setSelectedIndex(int index);
    QAbstractButton* segment(int index) const;
    void setColours(const QColor& normal, const QColor& selected);

signals:
    void valueChanged(int index);

private:
    void applyColours();
    QButtonGroup* group_;
    QColor normal_;
    QColor selected_;
};

}  // namespace app
