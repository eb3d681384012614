#pragma once
// The segmented control of a filter row: one checkable segment per choice,
// at most one selected (none selected is possible), tinted by the theme.
// A click hands the chosen segment's index to `valueDidChangeBlock`;
// selecting from code hands nothing. Main thread.

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace app {

class FilterSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit FilterSegmentedControl(const QStringList& items, QWidget* parent = nullptr);

    std::function<void(int)> valueDidChangeBlock;

    int numberOfSegments() const { return static_cast<int>(group_->buttons().size()); }
    // -1 when none is selected.
    int selectedSegmentIndex() const;
    void setSelectedSegmentIndex(int index);
    QToolButton* segment(int index) const;
    void setTintColor(const QColor& color);

Q_SIGNALS:
    void valueChanged();

private:
    QButtonGroup* group_;
};

}  // namespace app
